// The built-in platforms in probe order: the Cortex-A76 board first, then
// the Cortex-A53/A72 boards. The first whose probe answers true wins.
#include "ARCH-arm64/platform.h"

namespace {

// Filled with the Raspberry Pi platform objects; null entries are skipped.
Platform_arm *const builtin_platforms[] = {
    nullptr,  // Platform_rpi5
    nullptr,  // Platform_rpi
};

}  // namespace

Platform_arm *const *platform_table = builtin_platforms;
unsigned platform_table_size = sizeof(builtin_platforms) / sizeof(builtin_platforms[0]);
