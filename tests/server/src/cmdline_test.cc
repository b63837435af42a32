/*
 * Checks the two helpers that read the loader's command line: one finds an option in the text, the
 * other reads a number with an optional unit. Both report positions as pointers into the text,
 * which the tables state as offsets from its start. The parser returns true on failure, not on
 * success.
 */
#include "cmdline.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Find_case {
  const char *text;
  const char *option;
  int expected;  // offset of the recognised occurrence, -1 for none
};

TEST(Find_option, RecognisesOnlyWordStarts) {
  const Find_case cases[] = {
      {"-wait", "-wait", 0},
      {"x-wait", "-wait", -1},
      {"x-wait -wait", "-wait", 7},
      {"a\t-wait", "-wait", 2},
      {"a\n-wait", "-wait", 2},
      {"a\r-wait", "-wait", 2},
      {"a\v-wait\f", "-wait", 2},
      {"ab-waitcd-wait", "-wait", -1},
      {"", "-wait", -1},
      {"bootstrap -modaddr 0x01100000", "-modaddr", 10},
      {"-wai", "-wait", -1},
  };
  // A rejected occurrence must not end the search: in "x-wait -wait" the one at 1 follows a
  // letter, and the one at 7 counts.
  for (const auto &c : cases) {
    const char *found = find_option(c.text, c.option);
    int offset = found ? static_cast<int>(found - c.text) : -1;
    EXPECT_EQ(offset, c.expected) << '"' << c.text << '"';
  }
  EXPECT_EQ(find_option(nullptr, "-wait"), nullptr);
}

struct Size_case {
  const char *text;
  bool fails;
  uint64_t value;
  int end;  // offset of the end position
};

TEST(Parse_memory_size, NumbersAndUnits) {
  // Lower-case "g" is no unit, so "1g" gives 1 and stops before it, and text without digits gives
  // 0 at offset 0. Shifting 0x400000000 left by 30 bits would give 2 to the power 64, so
  // 0x3ffffffff is the largest count of G that fits.
  const Size_case cases[] = {
      {"512M", false, 536870912ull, 4},
      {"1g", false, 1, 1},
      {"1G@0", false, 1ull << 30, 2},
      {"4k", false, 4096, 2},
      {"4K", false, 4096, 2},
      {"0x1000", false, 4096, 6},
      {"010", false, 8, 3},
      {"  12 ", false, 12, 4},
      {"m", false, 0, 0},
      {"99999999999999999999999", true, 0, 0},
      {"0xffffffffffffffff", true, 0, 0},
      {"0x10000000000000000", true, 0, 0},
      // The size in bytes must fit 64 bits too.
      {"0x400000001G", true, 0, 0},
      {"0x400000000G", true, 0, 0},
      {"0x3ffffffffG", false, 0xffffffffc0000000ull, 12},
      {"0x100000000000M", true, 0, 0},
      {"0xfffffffffffM", false, 0xfffffffffff00000ull, 14},
      {"0x40000000000000k", true, 0, 0},
      {"0x3fffffffffffffK", false, 0xfffffffffffffc00ull, 17},
  };
  for (const auto &c : cases) {
    // Start values that no successful case produces, to show that a failed call leaves both
    // outputs untouched.
    uint64_t value = 0xdead;
    const char *end = nullptr;
    bool failed = parse_memory_size(c.text, &value, &end);
    EXPECT_EQ(failed, c.fails) << c.text;
    if (c.fails) {
      EXPECT_EQ(value, 0xdeadu) << c.text;
      EXPECT_EQ(end, nullptr) << c.text;
    } else {
      EXPECT_EQ(value, c.value) << c.text;
      EXPECT_EQ(end - c.text, c.end) << c.text;
    }
  }
}

}  // namespace
