// AArch64 system registers and cache maintenance used by the guest programs.
#pragma once
#include <stdint.h>

#define GUEST_READ_SYSREG(name)                \
  ({                                           \
    uint64_t v_;                               \
    asm volatile("mrs %0, " #name : "=r"(v_)); \
    v_;                                        \
  })

namespace guest {

inline unsigned current_el() {
  return static_cast<unsigned>((GUEST_READ_SYSREG(CurrentEL) >> 2) & 3);
}

inline uint64_t read_midr() { return GUEST_READ_SYSREG(midr_el1); }
inline uint64_t read_mpidr() { return GUEST_READ_SYSREG(mpidr_el1); }

// SCTLR of the exception level the program runs at.
inline uint64_t read_sctlr() {
  switch (current_el()) {
  case 3: return GUEST_READ_SYSREG(sctlr_el3);
  case 2: return GUEST_READ_SYSREG(sctlr_el2);
  default: return GUEST_READ_SYSREG(sctlr_el1);
  }
}

constexpr uint64_t midr_part_mask = 0xFF0FFFF0;
constexpr uint64_t midr_cortex_a53 = 0x410FD030;
constexpr uint64_t midr_cortex_a72 = 0x410FD080;
constexpr uint64_t midr_cortex_a76 = 0x410FD0B0;

inline unsigned dcache_line_size() {
  uint64_t ctr = GUEST_READ_SYSREG(ctr_el0);
  return 4u << ((ctr >> 16) & 0xF);
}

// Clean and invalidate [begin, end) to the point of coherency: for memory
// that another bus master (the VideoCore) reads and writes.
inline void dcache_clean_invalidate(uint64_t begin, uint64_t end) {
  unsigned line = dcache_line_size();
  asm volatile("dsb sy" ::: "memory");
  for (uint64_t a = begin & ~uint64_t(line - 1); a < end; a += line)
    asm volatile("dc civac, %0" ::"r"(a) : "memory");
  asm volatile("dsb sy" ::: "memory");
}

// Make code that was written as data in [begin, end) executable.
inline void sync_icache(uint64_t begin, uint64_t end) {
  unsigned dline = dcache_line_size();
  for (uint64_t a = begin & ~uint64_t(dline - 1); a < end; a += dline)
    asm volatile("dc cvau, %0" ::"r"(a) : "memory");
  asm volatile("dsb ish" ::: "memory");
  asm volatile("ic iallu" ::: "memory");
  asm volatile("dsb ish\n\tisb" ::: "memory");
}

}  // namespace guest
