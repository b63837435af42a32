// Loading the kernel, root pager and root task ELF images: one program
// header walker shared by every visitor, phase 1 (reserve the load targets,
// shifting a relocatable image to free RAM when its linked place is unusable)
// and phase 2 (copy and zero-fill the segments, release the file bytes), and
// the region of the loader's own code and data.
#pragma once

#include <stdint.h>

#include "boot_modules.h"
#include "region.h"

enum class Segment_kind { Load, Dynamic, Kip, Kernel_options, Other };

struct Segment {
  uint64_t offset;    // in the file
  uint64_t filesz;
  uint64_t paddr;
  uint64_t vaddr;
  uint64_t memsz;
  uint64_t align;
  Segment_kind kind;
};

// Returns 0 to go on, anything else to stop the walk with that value.
using Segment_visitor = int (*)(void *context, const Segment &segment);

// Walks the program headers of the ELF image [start, end) in order, skipping
// those of type 0. Returns -1 with an error text for an image that is not a
// 64-bit little-endian AArch64 ELF file or whose program headers reach
// outside the image (or a load segment with more file than memory bytes);
// otherwise stores e_entry through entry (when given), calls the visitor per
// header and returns the first non-zero visitor result, or 0. The error text
// is "" unless -1 is returned for the image itself.
int for_each_segment(uint64_t start, uint64_t end, Segment_visitor visitor, void *context,
                     const char **error, uint64_t *entry = nullptr);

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
