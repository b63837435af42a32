// Gathering the modules into one contiguous, page-aligned run of free RAM
// at or above the module address.
#pragma once

#include <stdint.h>

#include "boot_modules/image_format.h"

class Module_provider;

// Module indices in ascending order of their start addresses.
struct Module_sort_order {
  static constexpr unsigned capacity = Boot_image::max_placed_modules;
  uint16_t index[capacity];
  unsigned count;
};
extern Module_sort_order module_sort_order;

void sort_insert(unsigned index, Module_provider &provider);
// Moves every module of the provider; starts with an empty sort order.
void arrange_modules(Module_provider &provider, uint64_t module_address);
// The image-mode provider's moves: its module records follow the module's
// bytes. place: to the module's place in the run (unpacked if compressed);
// shift: the stored bytes out of the run's way; unpack: from the stored
// bytes to target, plain from then on.
void place_image_module(Module_provider &modules, unsigned index, uint64_t target);
void shift_image_module(Module_provider &modules, unsigned index, uint64_t target);
void unpack_image_module(Module_provider &modules, unsigned index, uint64_t target);
// Moves size bytes of module index from source to target (both physical)
// and reserves the module's new place.
void copy_module(unsigned index, uint64_t target, uint64_t source, uint64_t size);
