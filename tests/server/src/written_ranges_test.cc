/*
 * Notes address and size pairs in a Written_ranges and compares the ranges it then holds with the
 * expected ones. The first test runs a table of cases, each on a fresh object; the second fills
 * one object to capacity and notes once more. Both read the result through spans(), so order,
 * bounds and number are checked together.
 */
#include "written_ranges.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using Spans = std::vector<std::pair<uint64_t, uint64_t>>;

// Both bounds are inclusive: 0x10 bytes noted at 0x1000 read back as 0x1000 to 0x100f.
Spans spans(const Written_ranges &w) {
  Spans out;
  for (const Written_ranges::Range &r : w)
    out.emplace_back(r.first, r.last);
  return out;
}

// An end beyond the 64-bit space is cut instead of wrapping: 0x100 bytes at ~0 - 0xf keep just the
// last 16.
TEST(Written_ranges, KeptSortedAndMergedWhereTheyOverlapOrTouch) {
  struct Note {
    uint64_t address, size;
  };
  struct Case {
    const char *what;
    std::vector<Note> notes;
    Spans ranges;
  } cases[] = {
      {"apart, in any order",
       {{0x5000, 0x100}, {0x1000, 0x10}, {0x3000, 1}},
       {{0x1000, 0x100f}, {0x3000, 0x3000}, {0x5000, 0x50ff}}},
      {"touching", {{0x1000, 0x1000}, {0x2000, 0x1000}}, {{0x1000, 0x2fff}}},
      {"one inside another", {{0x1000, 0x3000}, {0x1800, 0x10}}, {{0x1000, 0x3fff}}},
      {"one bridging two", {{0x1000, 0x10}, {0x3000, 0x10}, {0x1008, 0x2000}}, {{0x1000, 0x300f}}},
      {"same start, longer", {{0x1000, 0x10}, {0x1000, 0x100}}, {{0x1000, 0x10ff}}},
      {"empty ones are nothing", {{0x1000, 0}}, {}},
      {"cut at the top of the address space",
       {{~0ULL - 0xf, 0x100}, {~0ULL - 0x100, 1}},
       {{~0ULL - 0x100, ~0ULL - 0x100}, {~0ULL - 0xf, ~0ULL}}},
      {"after a range that reaches the top",
       {{~0ULL - 0xff, 0x100}, {~0ULL - 0x10, 2}},
       {{~0ULL - 0xff, ~0ULL}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Written_ranges w;
    for (const Note &n : c.notes)
      w.note(n.address, n.size);
    EXPECT_EQ(spans(w), c.ranges);
  }
}

// A full table never drops a range: the two closest become one.
TEST(Written_ranges, AFullTableMergesTheClosestTwo) {
  Written_ranges w;
  for (uint64_t i = 0; i < Written_ranges::capacity; ++i)
    w.note(0x100000 * (i + 1), 0x100);
  ASSERT_EQ(w.count(), Written_ranges::capacity);
  w.note(0x100000 * 7 + 0x200, 0x10);  // 0x100 past the seventh range
  ASSERT_EQ(w.count(), Written_ranges::capacity);
  // The merged range also covers the gap from 0x700100 to 0x7001ff, which was not noted itself.
  EXPECT_EQ(spans(w)[6], std::make_pair(uint64_t(0x700000), uint64_t(0x70020f)));
  EXPECT_EQ(spans(w)[7], std::make_pair(uint64_t(0x800000), uint64_t(0x8000ff)));
  EXPECT_EQ(spans(w).back(), std::make_pair(uint64_t(0x4000000), uint64_t(0x40000ff)));
}

}  // namespace
