/*
 * Collects segments and header values through chained calls, then build lays them out as one file:
 * file header, program header table, and each segment's bytes in the order added. Nothing is laid
 * out before build, so a test may still edit the public segment list. The helpers below it make
 * ready programs and fixed-layout kernel records from the same little-endian stores.
 */
#include "fakes/elf_writer.h"

namespace Fake {

Elf_writer &Elf_writer::segment(uint32_t type, uint64_t paddr, Bytes data, uint64_t memsz,
                                uint64_t align, unsigned file_misalign) {
  uint64_t m = memsz == ~0ULL ? data.size() : memsz;
  segments.push_back({type, paddr, paddr, std::move(data), m, align, file_misalign, false});
  return *this;
}

Elf_writer &Elf_writer::load_with_headers(uint64_t paddr, Bytes data, uint64_t memsz) {
  // memsz may stay ~0ULL here, because the file size including the headers is known only in build,
  // which resolves it.
  segments.push_back({pt_load, paddr, paddr, std::move(data), memsz, 0x1000, 0, true});
  return *this;
}

Bytes Elf_writer::build() const {
  using Elf64::File_header;
  using Elf64::Program_header;
  // The whole header table is reserved first, so segment data lands behind it: one segment gives
  // 64 + 56 = 120 bytes.
  Bytes f(phoff + phentsize * segments.size(), 0);
  put(f, 0, File_header::ei_magic, Elf64::magic);
  put(f, 0, File_header::ei_class, _class);
  put(f, 0, File_header::ei_data, _data);
  put(f, 0, File_header::ei_version, Elf64::version_current);
  put(f, 0, File_header::e_type, Elf64::type_executable);
  put(f, 0, File_header::e_machine, _machine);
  put(f, 0, File_header::e_version, Elf64::version_current);
  put(f, 0, File_header::e_entry, _entry);
  put(f, 0, File_header::e_phoff, phoff);
  put(f, 0, File_header::e_ehsize, File_header::size);
  put(f, 0, File_header::e_phentsize, phentsize);
  put(f, 0, File_header::e_phnum, segments.size());
  for (size_t i = 0; i < segments.size(); ++i) {
    const Segment &s = segments[i];
    uint64_t offset = 0, filesz = s.data.size();
    if (!s.data.empty() || s.with_headers) {
      // Rounds the end of the file up to 8, then adds the misalignment: size 125 gives 128, or 129
      // with file_misalign 1.
      offset = ((f.size() + 7) & ~7ULL) + s.file_misalign;
      f.resize(offset, 0);
      f.insert(f.end(), s.data.begin(), s.data.end());
    }
    if (s.with_headers) {
      // The segment now runs from byte 0 to the end of its data: 264 bytes at offset 120 become
      // filesz 384 at offset 0.
      filesz += offset;
      offset = 0;
    }
    uint64_t h = phdr(static_cast<unsigned>(i));
    put(f, h, Program_header::p_type, s.type);
    put(f, h, Program_header::p_flags, Elf64::pf_r | Elf64::pf_w | Elf64::pf_x);
    put(f, h, Program_header::p_offset, offset);
    put(f, h, Program_header::p_vaddr, s.vaddr);
    put(f, h, Program_header::p_paddr, s.paddr);
    put(f, h, Program_header::p_filesz, filesz);
    put(f, h, Program_header::p_memsz, s.memsz == ~0ULL ? filesz : s.memsz);
    put(f, h, Program_header::p_align, s.align);
  }
  return f;
}

Bytes tiny_elf(size_t size, uint8_t seed, uint64_t paddr) {
  const size_t headers = Elf_writer::phdr(1);
  // A size below the 120 header bytes yields just the headers instead of an underflowing pattern
  // length.
  return Elf_writer()
      .entry(paddr)
      .load_with_headers(paddr, pattern(size > headers ? size - headers : 0, seed))
      .build();
}

Elf_writer program_writer(uint64_t base, uint8_t seed, bool dynamic) {
  Elf_writer w;
  w.entry(base + 0x100)
      .load(base, pattern(0x1234, seed), 0x3000)
      .load(base + 0x4000, pattern(0x20, seed + 1), 0x1000, 0x1000);
  if (dynamic)
    w.header(pt_dynamic, base + 0x800, 0x10);
  return w;
}

Bytes kip_page(const Kip_fields &fields) {
  Bytes p(4096, 0);
  put(p, 0, fields.magic, 4);
  put(p, 8, fields.version, 4);
  p[16] = fields.area_units;
  p[25] = static_cast<uint8_t>(fields.node);
  put(p, 172, fields.mem_desc_offset, 4);
  // area_units counts 16-byte steps, so 0x30 puts the strings at 0x300. at() throws if they run
  // past the page.
  size_t at = 16u * fields.area_units;
  for (const std::string &s : fields.strings) {
    for (char c : s)
      p.at(at++) = static_cast<uint8_t>(c);
    p.at(at++) = 0;
  }
  p.at(at) = 0;  // the terminating empty string
  return p;
}

Bytes options_record(uint32_t node, uint32_t version, uint32_t magic) {
  Bytes r(192, 0);
  put(r, 0, magic, 4);
  put(r, 4, version, 4);
  put(r, 188, node, 4);
  return r;
}

}  // namespace Fake
