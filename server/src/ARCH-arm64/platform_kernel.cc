// The kernel-facing operations every platform inherits: kernel type
// detection, the CPU identification block, the CPU release address and the
// hand-off.
#include <stdint.h>

#include "ARCH-arm64/cpu_id_block.h"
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

constexpr uint64_t default_cpu_release_addr = 0;

}  // namespace

void Platform_arm::setup_kernel_config(q9_kernel_info_t *kip_page) {
  require_kip_room(kip_page, q9_kernel_info_t::fixed_size, "its fixed fields");
  kernel_type = kernel_has_feature(kip_page, "arm:hyp") ? EL_Support::EL2 : EL_Support::EL1;
  for (const Cpu_id_block::Word &w : Cpu_id_block::words)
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
