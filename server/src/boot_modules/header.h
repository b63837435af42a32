// The module information header in the loader image: located and checked
// once at start, before startup, after the image info block has been
// shifted from link addresses to run-time addresses.
#pragma once

#include "boot_modules/image_state.h"

// Shifts the image info block to the run-time image base, locates the
// module information header and checks that everything it leads to lies
// inside the loaded image. Run once, before startup.
void init_modules_infos();
// The loader's own command line stored in the image (after init_modules_infos).
const char *loader_command_line();
