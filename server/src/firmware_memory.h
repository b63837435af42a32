// The memory that the firmware and the loader's own stack still use while
// the loader runs. It is reserved in regions_list before anything is placed,
// so that no image, module or block goes over it (a collision ends in the
// lists' overlap report or in the free-RAM search's failure), and released
// again with the loader's own region: the kernel's memory map does not
// show it.
#pragma once

#include <stdint.h>

// The loader's stack in RAM: the range of the firmware's memory map in use
// that holds the stack pointer; where the map shows none (the stack in free
// memory, or no map), 128 KiB on either side of the stack pointer's page.
// Either is cut to the RAM region that holds the stack pointer. False when
// the stack pointer is in no RAM region.
bool loader_stack_range(uint64_t *first, uint64_t *last);

// Reserves the stack and every range of the firmware's memory map that is
// in use, as far as they lie in RAM, outside the loader's image (its own
// regions cover it) and outside what regions_list already holds.
void reserve_firmware_memory();
// Removes every region reserve_firmware_memory added.
void release_firmware_memory();

// Whether the firmware's memory map shows all of [first, last] as memory
// (free or in use; device registers are not memory). If not, *gap_first and
// *gap_last are the lowest part of it that the map does not show. True when
// the firmware gives no map, or one without any memory: then there is
// nothing to check against.
bool firmware_shows_memory(uint64_t first, uint64_t last, uint64_t *gap_first, uint64_t *gap_last);

// The names of those regions (compared by pointer).
extern const char firmware_region_name[];
extern const char stack_region_name[];
