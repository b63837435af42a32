// The memory descriptors that the loader wrote into the kernel info page:
// RAM (type 1) first, then the reserved regions. The list has no count; it
// ends at the first all-zero descriptor (the image holds zeros there) or at
// the end of the page.
#pragma once
#include <stdint.h>

namespace kernel {

struct Descriptor {
  uint64_t first;
  uint64_t last;
  unsigned type;
  unsigned sub_type;
  bool flag;
};

constexpr unsigned type_ram = 1;
constexpr unsigned type_kern = 2;
constexpr unsigned type_zorbin = 3;
constexpr unsigned type_info = 0xD;
constexpr unsigned type_root = 0xE;
constexpr unsigned type_arch = 0xF;

struct Descriptors {
  static constexpr unsigned capacity = 256;
  Descriptor d[capacity];
  unsigned count = 0;
  unsigned ram_count = 0;   // leading type 1 descriptors
  bool ram_first = true;    // no type 1 descriptor after a reserved one
  bool known_types = true;  // every type is one the loader produces
};

// Reads the list that starts at the page's descriptor offset; an offset
// outside the page gives an empty list.
void read_descriptors(const uint8_t *kip, Descriptors &out);

constexpr int any = -1;

// True when [begin, end) is covered by reserved descriptors of that type
// (and sub-type and flag, unless `any`), possibly several adjacent ones.
bool covered(const Descriptors &ds, uint64_t begin, uint64_t end, unsigned type, int sub_type = any,
             int flag = any);

// The first reserved descriptor that shares a byte with [begin, end), or
// null.
const Descriptor *reserved_overlap(const Descriptors &ds, uint64_t begin, uint64_t end);

// The reserved descriptor of that type that contains addr, or null.
const Descriptor *reserved_at(const Descriptors &ds, uint64_t addr, unsigned type);

}  // namespace kernel
