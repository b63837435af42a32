// The memory the loader writes for the kernel. Wherever such bytes are
// written (a segment copy and its zero fill, a module move, the module
// information block, the kernel info and options pages, a preset; a
// decompressed image the same way), the writer notes the range here with
// the address it wrote through, and the hand-off cleans every noted range
// from the data cache before the kernel starts
// (ARCH-arm64/kernel_entry_caches.h). Ranges are kept sorted and merged;
// when the table is full the two closest become one, so no range is ever
// lost: at worst the gap between two is cleaned too.
#pragma once

#include <stdint.h>

class Written_ranges {
public:
  static constexpr unsigned capacity = 64;
  struct Range {
    uint64_t first, last;
  };

  void clear() { _count = 0; }
  // [address, address + size - 1], cut at the top of the address space;
  // nothing for size 0.
  void note(uint64_t address, uint64_t size);

  const Range *begin() const { return _ranges; }
  const Range *end() const { return _ranges + _count; }
  unsigned count() const { return _count; }

private:
  void merge_into_previous(unsigned i);

  Range _ranges[capacity + 1];  // one more while a note is merged in
  unsigned _count = 0;
};

// What the loader wrote for the kernel in this boot; startup clears it.
extern Written_ranges written_for_kernel;
