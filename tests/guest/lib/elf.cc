/*
 * Decodes ELF headers in place, byte by byte through load_field, so the image may lie at any
 * alignment. valid() has to succeed first: the other methods follow the header's offsets without
 * looking at the size again.
 */
#include "elf.h"

#include "le.h"

namespace guest {

using Elf64::File_header;
using Elf64::Program_header;

bool Elf_image::valid() const {
  if (_size < File_header::size)
    return false;
  if (load_field(_start, File_header::ei_magic) != Elf64::magic ||
      load_field(_start, File_header::ei_class) != Elf64::class_64 ||
      load_field(_start, File_header::ei_data) != Elf64::data_little_endian ||
      load_field(_start, File_header::e_machine) != Elf64::machine_aarch64)
    return false;
  uint64_t phoff = load_field(_start, File_header::e_phoff);
  uint64_t phentsize = load_field(_start, File_header::e_phentsize);
  uint64_t phnum = load_field(_start, File_header::e_phnum);
  // phoff is tested first so that the subtraction cannot wrap; two 16-bit factors cannot overflow
  // the product. With phoff 64 and two 56-byte entries, a size of 176 passes (112 <= 112) and 175
  // fails.
  return phentsize >= Program_header::size && phoff < _size && phnum * phentsize <= _size - phoff;
}

uint64_t Elf_image::entry() const { return load_field(_start, File_header::e_entry); }

unsigned Elf_image::segment_count() const {
  return static_cast<unsigned>(load_field(_start, File_header::e_phnum));
}

Elf_segment Elf_image::segment(unsigned i) const {
  // Steps by the file's own entry size, which may exceed Program_header::size; i must be below
  // segment_count().
  const uint8_t *ph = _start + load_field(_start, File_header::e_phoff) +
                      uint64_t(i) * load_field(_start, File_header::e_phentsize);
  Elf_segment s;
  s.type = static_cast<uint32_t>(load_field(ph, Program_header::p_type));
  s.offset = load_field(ph, Program_header::p_offset);
  s.vaddr = load_field(ph, Program_header::p_vaddr);
  s.paddr = load_field(ph, Program_header::p_paddr);
  s.filesz = load_field(ph, Program_header::p_filesz);
  s.memsz = load_field(ph, Program_header::p_memsz);
  s.align = load_field(ph, Program_header::p_align);
  return s;
}

}  // namespace guest
