// The built-in platforms in probe order: the Cortex-A76 board first, then
// the Cortex-A53/A72 boards. The first whose probe answers true wins.
#include "ARCH-arm64/platform.h"
#include "boards/platform_rpi.h"
#include "boards/platform_rpi5.h"

namespace {

Platform_arm *const builtin_platforms[] = {
    &platform_rpi5,
    &platform_rpi,
};

}  // namespace

Platform_arm *const *platform_table = builtin_platforms;
unsigned platform_table_size = sizeof(builtin_platforms) / sizeof(builtin_platforms[0]);
