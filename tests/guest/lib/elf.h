// Reading the program headers of an ELF64 image that lies in memory (the
// file bytes of a module), with the field layout the loader and the image
// tool read it by: the ELF format is a fact both sides share, the checks on
// the loader's output are the test kernel's own.
#pragma once
#include <stdint.h>

#include "elf_format.h"

namespace guest {

struct Elf_segment {
  uint32_t type;
  uint64_t offset;
  uint64_t vaddr;
  uint64_t paddr;
  uint64_t filesz;
  uint64_t memsz;
  uint64_t align;
};

using Elf64::pt_dynamic;
using Elf64::pt_load;

class Elf_image {
public:
  // The image occupies [start, start + size).
  Elf_image(const uint8_t *start, uint64_t size) : _start(start), _size(size) {}

  // A 64-bit little-endian AArch64 ELF image whose program headers lie
  // inside the given size.
  bool valid() const;
  uint64_t entry() const;
  unsigned segment_count() const;
  Elf_segment segment(unsigned i) const;
  const uint8_t *start() const { return _start; }

private:
  const uint8_t *_start;
  uint64_t _size;
};

}  // namespace guest
