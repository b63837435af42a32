// Loading the kernel, root pager and root task ELF images: the program
// header walker over a module, phase 1 (reserve the load targets,
// shifting a relocatable image to free RAM when its linked place is unusable)
// and phase 2 (copy and zero-fill the segments, release the file bytes), and
// the region of the loader's own code and data.
#pragma once

#include <stdint.h>

#include "boot_modules/provider.h"
#include "elf_segments.h"
#include "region.h"

// The walker over a module view.
inline int for_each_segment(const Module_view &m, Segment_visitor visitor, void *context,
                            const char **error, uint64_t *entry = nullptr) {
  return for_each_segment(m.start, m.end, visitor, context, error, entry);
}

// Phase 1: decides the load offset (0 = where linked) and reserves one region
// of the given type per load segment in regions_list.
void reserve_binary(const Module_view &module, Region::Type type, uint64_t *load_offset,
                    uint64_t min_align);

// Phase 2: copies the segments to their targets, zero-fills the rest, cuts
// the module's file bytes out of regions_list; returns e_entry + load_offset.
uint64_t load_binary(const Module_view &module, const char *label, uint64_t load_offset);

// ".bootstrap": the loader's own code and data, type Boot.
Region loader_region();
