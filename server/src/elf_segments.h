// ELF64 program headers as the loader reads them (their layout:
// elf_format.h): one walker for every visitor (loading, the kernel's pages)
// and for the image tool, which runs the same checks on the kernel, root
// pager and root task before it builds an image. Freestanding: it uses
// nothing but the compiler's own headers.
#pragma once

#include <stdint.h>

enum class Segment_kind { Load, Dynamic, Kip, Kernel_options, Other };

struct Segment {
  uint64_t offset;  // in the file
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

// What the walker refuses in the image of size bytes at image, or null when
// every program header passes.
const char *elf_image_problem(const uint8_t *image, uint64_t size);
