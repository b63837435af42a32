// The platform selection, the address translation through the selected
// platform and the machine reset (the kernel-facing operations every
// platform inherits are in platform_kernel.cc).
#include <stdint.h>

#include "ARCH-arm64/platform.h"
#include "hw/machine.h"
#include "reset.h"

Platform_arm *current_platform;

uint64_t platform_to_phys(uint64_t addr) {
  return current_platform ? current_platform->to_phys(addr) : addr;
}
uint64_t platform_to_virt(uint64_t addr) {
  return current_platform ? current_platform->to_virt(addr) : addr;
}

uint64_t boot_args[4];

// Boards after the first match are not probed, so a board with a broad probe has to stand behind
// the more specific ones. Finding no match is not reported here.
void select_platform(Platform_arm *const *table, unsigned count) {
  for (unsigned i = 0; i < count; ++i) {
    Platform_arm *p = table[i];
    if (!p || !p->probe())
      continue;
    current_platform = p;
    p->init();
    return;
  }
}

void select_platform() { select_platform(platform_table, platform_table_size); }

void Platform_arm::reboot() { Machine::stop_forever(); }

void reset_machine() {
  if (current_platform)
    current_platform->reboot();
  Machine::stop_forever();
}
