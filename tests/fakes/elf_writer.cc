#include "fakes/elf_writer.h"

namespace Fake {

void put(Bytes &b, uint64_t offset, uint64_t value, unsigned width) {
  if (b.size() < offset + width)
    b.resize(offset + width);
  for (unsigned i = 0; i < width; ++i)
    b[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t get(const Bytes &b, uint64_t offset, unsigned width) {
  uint64_t v = 0;
  for (unsigned i = 0; i < width; ++i)
    v |= uint64_t(b.at(offset + i)) << (8 * i);
  return v;
}

Bytes pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i)
    b[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
  return b;
}

Elf_writer &Elf_writer::segment(uint32_t type, uint64_t paddr, Bytes data, uint64_t memsz,
                                uint64_t align, unsigned file_misalign) {
  uint64_t m = memsz == ~0ULL ? data.size() : memsz;
  segments.push_back({type, paddr, paddr, std::move(data), m, align, file_misalign});
  return *this;
}

Bytes Elf_writer::build() const {
  Bytes f(phoff + phentsize * segments.size(), 0);
  f[0] = 0x7f; f[1] = 'E'; f[2] = 'L'; f[3] = 'F';
  f[4] = _class;
  f[5] = _data;
  f[6] = 1;                 // EV_CURRENT
  put(f, 16, 2, 2);         // ET_EXEC
  put(f, 18, _machine, 2);
  put(f, 20, 1, 4);
  put(f, 24, _entry, 8);
  put(f, 32, phoff, 8);
  put(f, 52, 64, 2);
  put(f, 54, phentsize, 2);
  put(f, 56, segments.size(), 2);
  for (size_t i = 0; i < segments.size(); ++i) {
    const Segment &s = segments[i];
    uint64_t offset = 0;
    if (!s.data.empty()) {
      offset = ((f.size() + 7) & ~7ULL) + s.file_misalign;
      f.resize(offset, 0);
      f.insert(f.end(), s.data.begin(), s.data.end());
    }
    uint64_t h = phdr(static_cast<unsigned>(i));
    put(f, h + 0, s.type, 4);
    put(f, h + 4, 7, 4);    // RWX
    put(f, h + 8, offset, 8);
    put(f, h + 16, s.vaddr, 8);
    put(f, h + 24, s.paddr, 8);
    put(f, h + 32, s.data.size(), 8);
    put(f, h + 40, s.memsz, 8);
    put(f, h + 48, s.align, 8);
  }
  return f;
}

Bytes kip_page(const Kip_fields &fields) {
  Bytes p(4096, 0);
  put(p, 0, fields.magic, 4);
  put(p, 8, fields.version, 4);
  p[16] = fields.area_units;
  p[25] = static_cast<uint8_t>(fields.node);
  put(p, 172, fields.mem_desc_offset, 4);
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
