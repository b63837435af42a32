// The module information header in the loader image: located and checked
// once at start, before startup, after the image info block has been
// shifted from link addresses to run-time addresses.
#pragma once

#include <stdint.h>

#include "address.h"
#include "boot_modules_image_format.h"

// The module information header inside the image; set once by
// init_modules_infos.
extern uint8_t *mod_header;
// Just past the NUL of the module information string that ends highest in
// memory; 0 before init_modules_infos.
extern uint64_t modinfo_end;

// The header as the loader reads it: offsets come back as addresses.
inline Boot_image::Header_view module_header_view() {
  return Boot_image::Header_view(mod_header, to_address(mod_header));
}

// Shifts the image info block to the run-time image base, locates the
// module information header and checks that everything it leads to lies
// inside the loaded image. Run once, before startup.
void init_modules_infos();
// The loader's own command line stored in the image (needs mod_header).
const char *loader_command_line();
