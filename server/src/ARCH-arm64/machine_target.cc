// The AArch64 side of the machine-access layer: one instruction, or one
// volatile access, per operation.
#include "address.h"
#include "hw/cache_lines.h"
#include "hw/machine.h"

namespace Machine {

// The register name must be part of the instruction text, so a macro.
// Registers the assembler may not know by name are read by their encoding.
#define READ_SYSREG(name)                             \
  ({                                                  \
    uint64_t value_;                                  \
    __asm__ volatile("mrs %0, " name : "=r"(value_)); \
    value_;                                           \
  })

// The mrs instruction encodes its register, so a run-time choice needs one instruction per case.
uint64_t read_sysreg(Sysreg reg) {
  switch (reg) {
  case Sysreg::Midr_el1: return READ_SYSREG("midr_el1");
  case Sysreg::Mpidr_el1: return READ_SYSREG("mpidr_el1");
  case Sysreg::Revidr_el1: return READ_SYSREG("revidr_el1");
  case Sysreg::Id_pfr0_el1: return READ_SYSREG("id_pfr0_el1");
  case Sysreg::Id_pfr1_el1: return READ_SYSREG("id_pfr1_el1");
  case Sysreg::Id_dfr0_el1: return READ_SYSREG("id_dfr0_el1");
  case Sysreg::Id_afr0_el1: return READ_SYSREG("id_afr0_el1");
  case Sysreg::Id_mmfr0_el1: return READ_SYSREG("id_mmfr0_el1");
  case Sysreg::Id_mmfr1_el1: return READ_SYSREG("id_mmfr1_el1");
  case Sysreg::Id_mmfr2_el1: return READ_SYSREG("id_mmfr2_el1");
  case Sysreg::Id_mmfr3_el1: return READ_SYSREG("id_mmfr3_el1");
  case Sysreg::Id_isar0_el1: return READ_SYSREG("id_isar0_el1");
  case Sysreg::Id_isar1_el1: return READ_SYSREG("id_isar1_el1");
  case Sysreg::Id_isar2_el1: return READ_SYSREG("id_isar2_el1");
  case Sysreg::Id_isar3_el1: return READ_SYSREG("id_isar3_el1");
  case Sysreg::Id_isar4_el1: return READ_SYSREG("id_isar4_el1");
  case Sysreg::Id_isar5_el1: return READ_SYSREG("id_isar5_el1");
  // The generic name spells out the encoding: op0 3, op1 0, CRn 0, CRm 2, op2 7.
  case Sysreg::Id_isar6_el1: return READ_SYSREG("s3_0_c0_c2_7");
  case Sysreg::Id_aa64dfr0_el1: return READ_SYSREG("id_aa64dfr0_el1");
  case Sysreg::Id_aa64dfr1_el1: return READ_SYSREG("id_aa64dfr1_el1");
  case Sysreg::Id_aa64isar0_el1: return READ_SYSREG("id_aa64isar0_el1");
  case Sysreg::Id_aa64isar1_el1: return READ_SYSREG("id_aa64isar1_el1");
  case Sysreg::Id_aa64isar2_el1: return READ_SYSREG("s3_0_c0_c6_2");
  case Sysreg::Id_aa64mmfr0_el1: return READ_SYSREG("id_aa64mmfr0_el1");
  case Sysreg::Id_aa64mmfr1_el1: return READ_SYSREG("id_aa64mmfr1_el1");
  case Sysreg::Id_aa64pfr0_el1: return READ_SYSREG("id_aa64pfr0_el1");
  case Sysreg::Id_aa64pfr1_el1: return READ_SYSREG("id_aa64pfr1_el1");
  case Sysreg::Current_el: return READ_SYSREG("CurrentEL");
  case Sysreg::Ctr_el0: return READ_SYSREG("ctr_el0");
  // Not a register, so it yields 0. Naming it, with no default case, lets the compiler warn when a
  // new enumerator has no case.
  case Sysreg::Count: break;
  }
  return 0;
}

#undef READ_SYSREG

// Waits until earlier memory accesses and cache maintenance are complete; dmb below only orders
// memory accesses. The "memory" clobber also stops the compiler from moving accesses across.
void dsb_sy() { __asm__ volatile("dsb sy" ::: "memory"); }
void dmb_ish() { __asm__ volatile("dmb ish" ::: "memory"); }
void isb() { __asm__ volatile("isb" ::: "memory"); }

void dcache_clean_poc(uintptr_t addr) { __asm__ volatile("dc cvac, %0" ::"r"(addr) : "memory"); }
// Unlike a clean, this may discard a modified line without writing it back, including neighbouring
// data that shares the line.
void dcache_invalidate_poc(uintptr_t addr) {
  __asm__ volatile("dc ivac, %0" ::"r"(addr) : "memory");
}

void dcache_clean_poc_range(uintptr_t first, uintptr_t last, uint64_t line_size) {
  for_each_cache_line(first, last, line_size, [](uintptr_t line) {
    __asm__ volatile("dc cvac, %0" ::"r"(line) : "memory");
  });
}

void icache_invalidate_all() { __asm__ volatile("ic ialluis" ::: "memory"); }

// A call to the secure monitor or the hypervisor: both follow the SMC
// calling convention, arguments and result in x0..x3, and the callee may
// change x0..x17. The instruction stays a literal of the asm statement.
#define FIRMWARE_CALL(instruction)                                                                 \
  register uint64_t x0 __asm__("x0") = a0;                                                         \
  register uint64_t x1 __asm__("x1") = a1;                                                         \
  register uint64_t x2 __asm__("x2") = a2;                                                         \
  register uint64_t x3 __asm__("x3") = a3;                                                         \
  __asm__ volatile(instruction                                                                     \
                   : "+r"(x0), "+r"(x1), "+r"(x2), "+r"(x3)                                        \
                   :                                                                               \
                   : "x4", "x5", "x6", "x7", "x8", "x9", "x10", "x11", "x12", "x13", "x14", "x15", \
                     "x16", "x17", "memory");                                                      \
  return x0

uint64_t smc(uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3) { FIRMWARE_CALL("smc #0"); }

uint64_t hvc(uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3) { FIRMWARE_CALL("hvc #0"); }

#undef FIRMWARE_CALL

namespace {
// Volatile makes each access below happen exactly once and at its own width, as device registers
// need. No barrier is included, so ordering against normal memory is up to the caller.
template <typename T> volatile T *reg(uint64_t addr) { return to_pointer<volatile T>(addr); }
}  // namespace

uint8_t mmio_read8(uint64_t addr) { return *reg<uint8_t>(addr); }
uint16_t mmio_read16(uint64_t addr) { return *reg<uint16_t>(addr); }
uint32_t mmio_read32(uint64_t addr) { return *reg<uint32_t>(addr); }
void mmio_write8(uint64_t addr, uint8_t value) { *reg<uint8_t>(addr) = value; }
void mmio_write16(uint64_t addr, uint16_t value) { *reg<uint16_t>(addr) = value; }
void mmio_write32(uint64_t addr, uint32_t value) { *reg<uint32_t>(addr) = value; }

// The value is that of this function's own frame, or of its caller's when inlined.
uint64_t stack_pointer() {
  uint64_t sp;
  __asm__ volatile("mov %0, sp" : "=r"(sp));
  return sp;
}

void call_entry(uint64_t entry) {
  // The address must hold executable code for the current exception level. No arguments are
  // passed, and control comes back here if the entry returns.
  auto fn = reinterpret_cast<void (*)()>(static_cast<uintptr_t>(entry));
  fn();
}

// An event or interrupt can wake the CPU from wfe, hence the loop.
void stop_forever() {
  for (;;)
    __asm__ volatile("wfe" ::: "memory");
}

}  // namespace Machine
