// The ELF64 program header walker: the header and every program header are
// checked against the image before a visitor sees them.
#include "elf_segments.h"

#include "le_bytes.h"

namespace {

// ELF64 header and program header field offsets.
constexpr uint64_t ehdr_size = 64;
constexpr unsigned ei_class = 4, ei_data = 5;
constexpr unsigned e_machine = 18, e_entry = 24, e_phoff = 32, e_phentsize = 54, e_phnum = 56;
constexpr uint64_t phdr_size = 56;
constexpr unsigned p_type = 0, p_offset = 8, p_vaddr = 16, p_paddr = 24, p_filesz = 32,
                   p_memsz = 40, p_align = 48;
constexpr uint8_t elfclass64 = 2, elfdata2lsb = 1;
constexpr uint16_t em_aarch64 = 183;

Segment_kind kind_of(uint32_t type) {
  switch (type) {
  case 1: return Segment_kind::Load;
  case 2: return Segment_kind::Dynamic;
  case 0x10: return Segment_kind::Kip;
  case 0x11: return Segment_kind::Kernel_options;
  default: return Segment_kind::Other;
  }
}

struct Ph_table {
  uint64_t offset;      // in the file
  uint64_t entry_size;
  uint64_t count;
};

// Checks the ELF identification and the program header table against the
// image bounds; null when the image is usable (the table stored), else the
// error text.
const char *check_header(const uint8_t *h, uint64_t size, Ph_table *ph) {
  if (size < ehdr_size || h[0] != 0x7f || h[1] != 'E' || h[2] != 'L' || h[3] != 'F')
    return "no ELF executable";
  if (h[ei_class] != elfclass64 || h[ei_data] != elfdata2lsb ||
      Le::load(h + e_machine, 2) != em_aarch64)
    return "wrong ELF architecture";
  uint64_t phoff = Le::load64(h + e_phoff);
  uint64_t phentsize = Le::load(h + e_phentsize, 2);
  uint64_t phnum = Le::load(h + e_phnum, 2);
  *ph = {phoff, phentsize, phnum};
  if (phnum == 0)
    return nullptr;
  if (phentsize < phdr_size)
    return "program header entries too small";
  // phentsize and phnum are 16-bit: their product cannot overflow.
  uint64_t table = phentsize * (phnum - 1) + phdr_size;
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
  const uint8_t *h = reinterpret_cast<const uint8_t *>(start);
  Ph_table table{};
  *error = check_header(h, size, &table);
  if (*error)
    return -1;
  if (entry)
    *entry = Le::load64(h + e_entry);
  *error = "";
  for (uint64_t i = 0; i < table.count; ++i) {
    const uint8_t *ph = h + table.offset + i * table.entry_size;
    uint32_t type = Le::load32(ph + p_type);
    if (type == 0)
      continue;
    Segment s{Le::load64(ph + p_offset), Le::load64(ph + p_filesz), Le::load64(ph + p_paddr),
              Le::load64(ph + p_vaddr),  Le::load64(ph + p_memsz),  Le::load64(ph + p_align),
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
  uint64_t start = reinterpret_cast<uint64_t>(image);
  const char *error;
  return for_each_segment(start, start + size, accept_every_segment, nullptr, &error) ? error
                                                                                       : nullptr;
}
