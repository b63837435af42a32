/*
 * Lays attribute records out in a small flat image and checks what scan_attribute_blocks() reports
 * for blocks starting at given addresses. One test measures the work when many blocks run through
 * the same records; the other goes through single blocks with one peculiarity each. Addresses
 * count from the start of the data, so the first record stands at 0.
 */
#include "bootimage/attribute_scan.h"

#include <gtest/gtest.h>

#include "fakes/flat_image.h"

using namespace bootimage;
using Fake::Flat_image;

namespace {

// One long chain of records ("k" with an empty value, 4 bytes each) with a
// "nodes" record in its middle; 256 blocks start at records along it.
TEST(Attribute_scan, BlocksThatShareRecordsAreWalkedOnce) {
  const unsigned records = 50000, nodes_at = 25000;
  std::vector<uint8_t> data;
  for (unsigned i = 0; i < records; ++i) {
    if (i == nodes_at) {
      const uint8_t nodes[] = {0x80, 5, 1, 'n', 'o', 'd', 'e', 's', '7'};
      data.insert(data.end(), nodes, nodes + sizeof nodes);
    } else {
      data.insert(data.end(), {0x80, 1, 0, 'k'});
    }
  }
  data.push_back(0);
  Flat_image img(data);
  std::vector<uint64_t> starts;
  std::vector<unsigned> first_record;
  // Starts lie 195 records apart. The "nodes" record takes 9 bytes instead of 4, so starts behind
  // it move by 5: record 25155 begins at 100625.
  for (unsigned b = 0; b < 256; ++b) {
    unsigned r = b * (records / 256);
    first_record.push_back(r);
    starts.push_back(uint64_t(r) * 4 + (r > nodes_at ? 5 : 0));
  }
  uint64_t steps = 0;
  std::vector<Block_scan> s = scan_attribute_blocks(img.memory, starts, &steps);
  for (unsigned b = 0; b < 256; ++b) {
    ASSERT_FALSE(s[b].broken) << b;
    EXPECT_EQ(s[b].end, data.size()) << b;
    EXPECT_EQ(s[b].records, records - first_record[b]) << b;
    ASSERT_EQ(s[b].has_nodes, first_record[b] <= nodes_at) << b;
    if (s[b].has_nodes) {
      EXPECT_EQ(s[b].nodes.value[0], '7');
    }
    EXPECT_EQ(s[b].problem, "") << b;
  }
  // One step for each record, one for the end mark and one for each block. Walking the blocks
  // separately would take over six million.
  EXPECT_LE(steps, records + 1 + 256);
}

TEST(Attribute_scan, FindsWhatIsWrongWithABlock) {
  // A block is broken when its records cannot be followed to the end. A problem or a warning alone
  // leaves it walkable, as the empty key shows.
  struct Case {
    const char *what;
    std::vector<uint8_t> data;
    uint64_t zero_tail;
    bool broken;
    const char *problem, *warning;
  };
  const Case cases[] = {
      {"sound", {0x80, 1, 1, 'k', 'v', 0}, 0, false, "", ""},
      {"ends in zero-filled memory", {0x80, 1, 1, 'k', 'v'}, 8, false, "", ""},
      {"value past the image",
       {0x80, 1, 9, 'k', 'v', 0},
       0,
       true,
       "record at 0x0 runs past the image's data",
       ""},
      {"8-byte lengths",
       {0x8f, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 'k', 'v', 0},
       0,
       false,
       "",
       ""},
      {"reserved tag bits",
       {0x90, 1, 1, 'k', 'v', 0},
       0,
       false,
       "record at 0x0 has the tag 0x90 (bits 4 to 6 must be clear)",
       ""},
      {"empty key", {0x80, 0, 1, 'v', 0}, 0, false, "record at 0x0 has an empty key", ""},
      {"key with '='",
       {0x80, 2, 1, 'k', '=', 'v', 0},
       0,
       false,
       "record at 0x0 has a key with a NUL or '='",
       ""},
      {"value ending in NUL",
       {0x80, 1, 2, 'k', 'v', 0, 0},
       0,
       false,
       "",
       "record at 0x0 has a value that ends in NUL bytes"},
  };
  for (const Case &c : cases) {
    Flat_image img(c.data, c.zero_tail);
    Block_scan s = scan_attribute_blocks(img.memory, {0})[0];
    EXPECT_EQ(s.broken, c.broken) << c.what;
    EXPECT_EQ(s.problem, c.problem) << c.what;
    EXPECT_EQ(s.warning, c.warning) << c.what;
  }
}

}  // namespace
