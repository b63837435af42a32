// The walk over the cache lines of a byte range, shared by the target's
// cache maintenance (server/src/ARCH-arm64/machine_target.cc, the operation
// a cache instruction) and the host tests (the operation a recorder): the
// loop the target runs is the one the tests see.
#pragma once

#include <stdint.h>

namespace Machine {

// Calls op with the address of every line of line_size bytes (a power of
// two) from the one holding first to the one holding last, in ascending
// order: also the line of the range's last byte, also for a range inside
// one line, also at the top of the address space.
template <typename Op>
inline void for_each_cache_line(uintptr_t first, uintptr_t last, uint64_t line_size, Op op) {
  uintptr_t line = first & ~(line_size - 1);
  const uintptr_t last_line = last & ~(line_size - 1);
  for (;; line += line_size) {
    op(line);
    if (line == last_line)
      break;
  }
}

}  // namespace Machine
