/*
 * Reads header and program header fields straight from the image bytes; valid() must succeed
 * before the other readers, which check no bounds.
 */
#include "elf.h"

#include "le.h"

namespace guest {

bool Elf_image::valid() const {
  if (_size < 64)
    return false;
  if (load_u32(_start, 0) != 0x464C457F || load_u8(_start, 4) != 2 || load_u8(_start, 5) != 1 ||
      load_u16(_start, 18) != 183)
    return false;
  uint64_t phoff = load_u64(_start, 32);
  uint64_t phentsize = load_u16(_start, 54);
  uint64_t phnum = load_u16(_start, 56);
  // Both header fields are 16 bits wide, so the 64-bit product cannot overflow, and testing phoff
  // first keeps the subtraction from wrapping.
  return phentsize >= 56 && phoff < _size && phnum * phentsize <= _size - phoff;
}

uint64_t Elf_image::entry() const { return load_u64(_start, 24); }

unsigned Elf_image::segment_count() const { return load_u16(_start, 56); }

Elf_segment Elf_image::segment(unsigned i) const {
  const uint8_t *ph = _start + load_u64(_start, 32) + uint64_t(i) * load_u16(_start, 54);
  Elf_segment s;
  s.type = load_u32(ph, 0);
  s.offset = load_u64(ph, 8);
  s.vaddr = load_u64(ph, 16);
  s.paddr = load_u64(ph, 24);
  s.filesz = load_u64(ph, 32);
  s.memsz = load_u64(ph, 40);
  s.align = load_u64(ph, 48);
  return s;
}

}  // namespace guest
