// A compressed kernel, root pager or root task is unpacked before its ELF
// headers are read, which happens before any module moves.
#pragma once

#include <stdint.h>

#include "boot_modules/provider.h"

// The module's view, unpacked first if it is compressed: to the lowest free
// RAM at or above the module address (anywhere when there is none), then
// reserved there as a ".Module" region of type Boot, like the stored bytes.
// The images' load targets may overlap it as they may overlap any module:
// the placement moves it into the module run before the images are loaded.
Module_view unpacked_program(Module_provider &modules, long index, uint64_t module_address);
