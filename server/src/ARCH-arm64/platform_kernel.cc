// The kernel-facing operations every platform inherits: kernel type
// detection, the CPU identification block, the CPU release address and the
// hand-off.
#include <stdint.h>

#include "ARCH-arm64/kernel_entry_caches.h"
#include "ARCH-arm64/platform.h"
#include "boot_assert.h"
#include "hw/machine.h"
#include "kernel_options.h"
#include "kip.h"
#include "panic.h"
#include "written_ranges.h"

namespace {

using Machine::Sysreg;

struct Cpu_word {
  unsigned offset;
  Sysreg reg;
};

// Words of the CPU identification block; the gaps are not written.
constexpr Cpu_word cpu_words[] = {
    {0x1f8, Sysreg::Midr_el1},         {0x200, Sysreg::Mpidr_el1},
    {0x208, Sysreg::Revidr_el1},       {0x210, Sysreg::Id_pfr0_el1},
    {0x218, Sysreg::Id_pfr1_el1},      {0x228, Sysreg::Id_dfr0_el1},
    {0x230, Sysreg::Id_afr0_el1},      {0x238, Sysreg::Id_mmfr0_el1},
    {0x240, Sysreg::Id_mmfr1_el1},     {0x248, Sysreg::Id_mmfr2_el1},
    {0x250, Sysreg::Id_mmfr3_el1},     {0x258, Sysreg::Id_isar0_el1},
    {0x260, Sysreg::Id_isar1_el1},     {0x268, Sysreg::Id_isar2_el1},
    {0x270, Sysreg::Id_isar3_el1},     {0x278, Sysreg::Id_isar4_el1},
    {0x280, Sysreg::Id_isar5_el1},     {0x288, Sysreg::Id_isar6_el1},
    {0x2a8, Sysreg::Id_aa64dfr0_el1},  {0x2b0, Sysreg::Id_aa64dfr1_el1},
    {0x2b8, Sysreg::Id_aa64isar0_el1}, {0x2c0, Sysreg::Id_aa64isar1_el1},
    {0x2c8, Sysreg::Id_aa64isar2_el1}, {0x2d0, Sysreg::Id_aa64mmfr0_el1},
    {0x2d8, Sysreg::Id_aa64mmfr1_el1}, {0x2e8, Sysreg::Id_aa64pfr0_el1},
    {0x2f0, Sysreg::Id_aa64pfr1_el1},
};

constexpr uint64_t default_cpu_release_addr = 0;

}  // namespace

void Platform_arm::setup_kernel_config(q9_kernel_info_t *kip_page) {
  require_kip_room(kip_page, q9_kernel_info_t::fixed_size, "its fixed fields");
  kernel_type = kernel_has_feature(kip_page, "arm:hyp") ? EL_Support::EL2 : EL_Support::EL1;
  for (const Cpu_word &w : cpu_words)
    Le::store64(kip_page->at(w.offset), Machine::read_sysreg(w.reg));

  // Reported from the platform code, where this check has always been.
  BOOT_ASSERT_IN(kernel_type != EL_Support::Unknown, "pkg/bootstrap/server/src/ARCH-arm64/platform",
                 63, "virtual void Platform_arm::setup_kernel_config(q9_kernel_info_t*)");
  if (kernel_type == EL_Support::EL2 && !(Machine::read_sysreg(Sysreg::Current_el) & 0x8))
    panic("Kernel requires EL2 (virtualization) but running in EL1.");
}

void Platform_arm::setup_cpu_release_addr(Kernel_options_page *kop) {
  Machine::dmb_ish();
  store_cpu_release_addr(kop, default_cpu_release_addr);
}

void Platform_arm::add_cpu_boot_region() {}

void Platform_arm::boot_kernel(uint64_t entry) {
  prepare_caches_for_kernel(written_for_kernel);
  Machine::call_entry(entry);
  rt::exit(-100);
}
