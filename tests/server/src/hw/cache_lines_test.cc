// The target's cache-line walk, compiled for the host with the cache
// instruction replaced by a recorder.
#include "hw/cache_lines.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks the addresses and their ascending order, since a line left out would keep stale contents.
// Both bounds are byte addresses that belong to the range: 0x1021 rounds down to 0x1000, and
// 0x10c1 still needs the line at 0x10c0.
TEST(Cache_lines, EveryLineUpToTheOneHoldingTheLastByte) {
  struct Case {
    const char *what;
    uintptr_t first, last;
    uint64_t line_size;
    std::vector<uintptr_t> lines;
  } cases[] = {
      {"one byte", 0x1000, 0x1000, 64, {0x1000}},
      {"inside one line", 0x1008, 0x1030, 64, {0x1000}},
      {"the last byte of a line", 0x1000, 0x103f, 64, {0x1000}},
      {"one byte into the next line", 0x103f, 0x1040, 64, {0x1000, 0x1040}},
      {"unaligned at both ends", 0x1021, 0x10c1, 64, {0x1000, 0x1040, 0x1080, 0x10c0}},
      {"a page of 128-byte lines, first and last",
       0x2000,
       0x2fff,
       128,
       {0x2000, 0x2080, 0x2100, 0x2180, 0x2200, 0x2280, 0x2300, 0x2380, 0x2400, 0x2480, 0x2500,
        0x2580, 0x2600, 0x2680, 0x2700, 0x2780, 0x2800, 0x2880, 0x2900, 0x2980, 0x2a00, 0x2a80,
        0x2b00, 0x2b80, 0x2c00, 0x2c80, 0x2d00, 0x2d80, 0x2e00, 0x2e80, 0x2f00, 0x2f80}},
      {"the top of the address space",
       ~uintptr_t(0) - 0x40,
       ~uintptr_t(0),
       64,
       {~uintptr_t(0) - 0x7f, ~uintptr_t(0) - 0x3f}},
  };
  // In the last case the step after the final line wraps to 0, so a loop that merely compares the
  // line with the last address would not end.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uintptr_t> seen;
    Machine::for_each_cache_line(c.first, c.last, c.line_size,
                                 [&](uintptr_t line) { seen.push_back(line); });
    EXPECT_EQ(seen, c.lines);
  }
}

}  // namespace
