// The ELF64 program header walker: the header and every program header are
// checked against the image before a visitor sees them.
#include "elf_segments.h"

#include "address.h"
#include "elf_format.h"
#include "le_bytes.h"

namespace {

using Elf64::File_header;
using Elf64::Program_header;

Segment_kind kind_of(uint32_t type) {
  switch (type) {
  case Elf64::pt_load: return Segment_kind::Load;
  case Elf64::pt_dynamic: return Segment_kind::Dynamic;
  case Elf64::pt_kip: return Segment_kind::Kip;
  case Elf64::pt_kernel_options: return Segment_kind::Kernel_options;
  default: return Segment_kind::Other;
  }
}

struct Ph_table {
  uint64_t offset;  // in the file
  uint64_t entry_size;
  uint64_t count;
};

// Checks the ELF identification and the program header table against the
// image bounds; null when the image is usable (the table stored), else the
// error text.
const char *check_header(const uint8_t *h, uint64_t size, Ph_table *ph) {
  if (size < File_header::size || Le::load(h, File_header::ei_magic) != Elf64::magic)
    return "no ELF executable";
  if (Le::load(h, File_header::ei_class) != Elf64::class_64 ||
      Le::load(h, File_header::ei_data) != Elf64::data_little_endian ||
      Le::load(h, File_header::e_machine) != Elf64::machine_aarch64)
    return "wrong ELF architecture";
  uint64_t phoff = Le::load(h, File_header::e_phoff);
  uint64_t phentsize = Le::load(h, File_header::e_phentsize);
  uint64_t phnum = Le::load(h, File_header::e_phnum);
  *ph = {phoff, phentsize, phnum};
  if (phnum == 0)
    return nullptr;
  if (phentsize < Program_header::size)
    return "program header entries too small";
  // phentsize and phnum are 16-bit: their product cannot overflow.
  uint64_t table = phentsize * (phnum - 1) + Program_header::size;
  if (phoff > size || table > size - phoff)
    return "program header table outside the module";
  return nullptr;
}

// Checks one program header against the image; null when usable.
const char *check_segment(const Segment &s, uint64_t size) {
  if (s.offset > size || s.filesz > size - s.offset)
    return "segment data outside the module";
  if (s.kind == Segment_kind::Load && s.filesz > s.memsz)
    return "segment file size above its memory size";
  if (s.kind == Segment_kind::Load && s.memsz && s.paddr + (s.memsz - 1) < s.paddr)
    return "segment beyond the address space";
  return nullptr;
}

int accept_every_segment(void *, const Segment &) { return 0; }

}  // namespace

int for_each_segment(uint64_t start, uint64_t end, Segment_visitor visitor, void *context,
                     const char **error, uint64_t *entry) {
  uint64_t size = end - start;
  const uint8_t *h = to_pointer<const uint8_t>(start);
  Ph_table table{};
  *error = check_header(h, size, &table);
  if (*error)
    return -1;
  if (entry)
    *entry = Le::load(h, File_header::e_entry);
  *error = "";
  for (uint64_t i = 0; i < table.count; ++i) {
    const uint8_t *ph = h + table.offset + i * table.entry_size;
    uint32_t type = static_cast<uint32_t>(Le::load(ph, Program_header::p_type));
    if (type == Elf64::pt_null)
      continue;
    Segment s{Le::load(ph, Program_header::p_offset),
              Le::load(ph, Program_header::p_filesz),
              Le::load(ph, Program_header::p_paddr),
              Le::load(ph, Program_header::p_vaddr),
              Le::load(ph, Program_header::p_memsz),
              Le::load(ph, Program_header::p_align),
              kind_of(type)};
    if (const char *bad = check_segment(s, size)) {
      *error = bad;
      return -1;
    }
    if (int r = visitor(context, s))
      return r;
  }
  return 0;
}

const char *elf_image_problem(const uint8_t *image, uint64_t size) {
  uint64_t start = to_address(image);
  const char *error;
  return for_each_segment(start, start + size, accept_every_segment, nullptr, &error) ? error
                                                                                      : nullptr;
}
