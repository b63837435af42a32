// The one layer through which the loader touches the machine: system
// registers, barriers, cache maintenance, the secure monitor call, MMIO and
// the endless stop. The AArch64 implementation is
// server/src/ARCH-arm64/machine_target.cc; the host build links the fake in
// tests/fakes/fake_machine.cc instead, chosen at link time.
#pragma once

#include <stdint.h>

namespace Machine {

enum class Sysreg : unsigned {
  Midr_el1,
  Mpidr_el1,
  Revidr_el1,
  Id_pfr0_el1,
  Id_pfr1_el1,
  Id_dfr0_el1,
  Id_afr0_el1,
  Id_mmfr0_el1,
  Id_mmfr1_el1,
  Id_mmfr2_el1,
  Id_mmfr3_el1,
  Id_isar0_el1,
  Id_isar1_el1,
  Id_isar2_el1,
  Id_isar3_el1,
  Id_isar4_el1,
  Id_isar5_el1,
  Id_isar6_el1,
  Id_aa64dfr0_el1,
  Id_aa64dfr1_el1,
  Id_aa64isar0_el1,
  Id_aa64isar1_el1,
  Id_aa64isar2_el1,
  Id_aa64mmfr0_el1,
  Id_aa64mmfr1_el1,
  Id_aa64pfr0_el1,
  Id_aa64pfr1_el1,
  Current_el,
  Ctr_el0,
  Count
};

uint64_t read_sysreg(Sysreg reg);

// Barriers.
void dsb_sy();   // data synchronisation barrier, full system
void dmb_ish();  // data memory barrier, inner shareable
void isb();

// Data cache maintenance by address, one line each.
void dcache_clean_poc(uintptr_t addr);       // clean to the point of coherency
void dcache_invalidate_poc(uintptr_t addr);  // invalidate to the point of coherency
// Cleans to the point of coherency every line of line_size bytes (a power
// of two) from the one holding first to the one holding last.
void dcache_clean_poc_range(uintptr_t first, uintptr_t last, uint64_t line_size);
// Invalidates all instruction caches of the inner shareable domain.
void icache_invalidate_all();

// SMC #0 with x0..x3; returns x0.
uint64_t smc(uint64_t x0, uint64_t x1, uint64_t x2, uint64_t x3);
// HVC #0 with x0..x3; returns x0 (firmware that runs in the hypervisor).
uint64_t hvc(uint64_t x0, uint64_t x1, uint64_t x2, uint64_t x3);

// Single accesses of the stated width at a physical address.
uint8_t mmio_read8(uint64_t addr);
uint16_t mmio_read16(uint64_t addr);
uint32_t mmio_read32(uint64_t addr);
void mmio_write8(uint64_t addr, uint8_t value);
void mmio_write16(uint64_t addr, uint16_t value);
void mmio_write32(uint64_t addr, uint32_t value);

// The current stack pointer.
uint64_t stack_pointer();

// Calls a function at a physical address without arguments (the kernel
// entry). Returns only if that function returns.
void call_entry(uint64_t entry);

// The loader's endless loop: where it must stop for good without a reset.
[[noreturn]] void stop_forever();

}  // namespace Machine
