// Builds small AArch64 ELF64 images for tests: program headers of any type,
// segment bytes, the ready-made programs most tests boot, and the records
// the kernel carries (kernel info pages, kernel options records), so each
// loader or tool case has a few-line fixture.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "elf_format.h"
#include "fakes/bytes.h"

namespace Fake {

using Elf64::pt_dynamic;
using Elf64::pt_kernel_options;
using Elf64::pt_kip;
using Elf64::pt_load;

class Elf_writer {
public:
  struct Segment {
    uint32_t type;
    uint64_t paddr, vaddr;
    Bytes data;  // the file bytes (p_filesz = data.size())
    uint64_t memsz;
    uint64_t align;
    unsigned file_misalign;  // bytes added before the data's 8-aligned file offset
    bool with_headers;       // the segment begins at the file's first byte
  };

  // clang-format off
  Elf_writer &entry(uint64_t e) { _entry = e; return *this; }
  Elf_writer &machine(uint16_t m) { _machine = m; return *this; }
  Elf_writer &elf_class(uint8_t c) { _class = c; return *this; }
  Elf_writer &data_encoding(uint8_t d) { _data = d; return *this; }
  // clang-format on

  // A segment whose vaddr equals paddr; memsz defaults to the data size.
  Elf_writer &segment(uint32_t type, uint64_t paddr, Bytes data, uint64_t memsz = ~0ULL,
                      uint64_t align = 0x1000, unsigned file_misalign = 0);
  Elf_writer &load(uint64_t paddr, Bytes data, uint64_t memsz = ~0ULL, uint64_t align = 0x1000) {
    return segment(pt_load, paddr, std::move(data), memsz, align);
  }
  // A load segment that begins at the file's first byte, as a linker often
  // makes the first one: it covers the headers, then data (which must be the
  // first segment's data); memsz defaults to the file bytes it covers.
  Elf_writer &load_with_headers(uint64_t paddr, Bytes data, uint64_t memsz = ~0ULL);
  // A header without file data (e.g. Dynamic, Kip, Kernel_options).
  Elf_writer &header(uint32_t type, uint64_t paddr, uint64_t memsz, uint64_t align = 8) {
    return segment(type, paddr, {}, memsz, align);
  }

  Bytes build() const;

  // Offsets in the built file, for tests that corrupt a header: the program
  // headers follow the file header.
  static constexpr uint64_t phoff = Elf64::File_header::size;
  static constexpr uint64_t phentsize = Elf64::Program_header::size;
  static uint64_t phdr(unsigned index) { return phoff + phentsize * index; }

  std::vector<Segment> segments;

private:
  uint64_t _entry = 0;
  uint16_t _machine = Elf64::machine_aarch64;
  uint8_t _class = Elf64::class_64, _data = Elf64::data_little_endian;
};

// An executable of exactly size bytes (at least its headers): one load
// segment of the whole file at paddr, the entry at its first byte, the rest
// pattern(seed). For tests that only need a valid program of some size.
Bytes tiny_elf(size_t size = 0x180, uint8_t seed = 1, uint64_t paddr = 0x200000);

// A root pager or root task as the boot tests load it: 0x1234 bytes of code
// in 0x3000 of memory at base (entry base + 0x100), 0x20 bytes of data in a
// page at base + 0x4000, both pattern(seed) and pattern(seed + 1). With a
// Dynamic header it may be shifted when its linked place is taken.
Elf_writer program_writer(uint64_t base, uint8_t seed, bool dynamic = false);
inline Bytes program(uint64_t base, uint8_t seed, bool dynamic = false) {
  return program_writer(base, seed, dynamic).build();
}

// A kernel info page: magic, a Tolvan version word, node byte, descriptor
// offset, and the version-string area (version text, features, "") at
// 16 * area_units.
struct Kip_fields {
  unsigned node = 0;
  std::vector<std::string> strings = {"Tolvan test kernel", "abiver:3"};
  uint8_t area_units = 0x30;  // version-string area at 0x300, after the fixed part
  uint32_t mem_desc_offset = 0x400;
  uint32_t version = 0x87004444;
  uint32_t magic = 0x4BE63951;
};
Bytes kip_page(const Kip_fields &fields);

// One 192-byte kernel options record.
Bytes options_record(uint32_t node, uint32_t version = 4, uint32_t magic = 0x51394B43);

}  // namespace Fake
