// rt::strtoul and rt::strtol against the host C library.
#include "rt/stdlib.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include <random>
#include <string>

namespace {

// Both functions, both implementations: value and end offset must agree.
void expect_same(const std::string &text, int base) {
  const char *s = text.c_str();
  char *want_end = nullptr, *got_end = nullptr;
  unsigned long want_u = ::strtoul(s, &want_end, base);
  unsigned long got_u = rt::strtoul(s, &got_end, base);
  EXPECT_EQ(got_u, want_u) << "strtoul(\"" << text << "\", " << base << ")";
  EXPECT_EQ(got_end - s, want_end - s) << "strtoul end, \"" << text << "\", " << base;

  long want_l = ::strtol(s, &want_end, base);
  long got_l = rt::strtol(s, &got_end, base);
  EXPECT_EQ(got_l, want_l) << "strtol(\"" << text << "\", " << base << ")";
  EXPECT_EQ(got_end - s, want_end - s) << "strtol end, \"" << text << "\", " << base;

  // A null end pointer is allowed.
  EXPECT_EQ(rt::strtoul(s, nullptr, base), want_u);
  EXPECT_EQ(rt::strtol(s, nullptr, base), want_l);
}

TEST(Strtol, TableMatchesCLibrary) {
  // clang-format off
  const char *texts[] = {
      "0", "1", "42", "  \t\n\v\f\r 17x", "+5", "-5", "- 5", "+-5", "", "   ", "-", "+", "x",
      "0x", "0X", "0x ", "0xg", "-0x", " +0x1f", "0x1F", "0X1f", "010", "08", "0", "00x1",
      "0x01100000", "0x3c000000", "64M", "1k", "-1", "-0", "zz", "Zz9", "0b101", "1e3",
      "4294967295", "4294967296", "18446744073709551615", "18446744073709551616",
      "-18446744073709551615", "-18446744073709551616", "99999999999999999999999",
      "9223372036854775807", "9223372036854775808", "-9223372036854775808",
      "-9223372036854775809", "0xffffffffffffffff", "0x10000000000000000", "-0x8000000000000000",
      "01777777777777777777777", "02000000000000000000000", "1111111111111111111111111111111111111111111111111111111111111111",
      "10000000000000000000000000000000000000000000000000000000000000000", "3w5e11264sgsf",
      "3w5e11264sgsg", "-3w5e11264sgsg"};
  // clang-format on
  for (const char *t : texts) {
    for (int base : {0, 2, 8, 10, 16, 36})
      expect_same(t, base);
  }
}

TEST(Strtol, OverflowSaturates) {
  char *end;
  EXPECT_EQ(rt::strtoul("18446744073709551616", &end, 0), ~0ul);
  EXPECT_EQ(*end, '\0');
  EXPECT_EQ(rt::strtoul("-1", nullptr, 0), ~0ul);
  EXPECT_EQ(rt::strtoul("0x1ffffffffffffffff", nullptr, 0), ~0ul);
  EXPECT_EQ(rt::strtol("9223372036854775808", nullptr, 10), LONG_MAX);
  EXPECT_EQ(rt::strtol("-9223372036854775809", nullptr, 10), LONG_MIN);
}

TEST(Strtol, InvalidBaseParsesNothing) {
  // The C library leaves the end pointer as it was here; the runtime points
  // it at the start, so a caller never reads an unset pointer.
  const char *s = " 12";
  for (int base : {-1, 1, 37, 100}) {
    char *end = nullptr;
    EXPECT_EQ(rt::strtoul(s, &end, base), 0ul) << base;
    EXPECT_EQ(end, s) << base;
    end = nullptr;
    EXPECT_EQ(rt::strtol(s, &end, base), 0l) << base;
    EXPECT_EQ(end, s) << base;
  }
}

// Strings built from the pieces that matter: white space, signs, prefixes,
// digits of every base, long runs that overflow, and junk after them.
TEST(Strtol, RandomStringsMatchCLibrary) {
  std::mt19937_64 rng(0x57'7201'5eedull);
  auto below = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  const char *spaces[] = {"", "", " ", "\t", " \n\v\f\r "};
  const char *signs[] = {"", "", "-", "+", "--", "+-"};
  const char *prefixes[] = {"", "", "0", "0x", "0X", "00", "0x0", "x"};
  // 'b' is kept out after a leading 0: newer C libraries read "0b" as a
  // binary prefix in some language modes.
  const char digits[] = "0123456789acdefghijklmnopqrstuvwxyzACDEFGHXYZ";
  const char *junk[] = {"", "", " ", "-", "+1", ".", "g", "\xff"};
  unsigned long cases = 0;
  for (int i = 0; i < 40000 && !::testing::Test::HasFailure(); ++i) {
    std::string text = spaces[below(5)];
    text += signs[below(6)];
    text += prefixes[below(8)];
    size_t run = below(4) == 0 ? below(70) : below(12);
    for (size_t k = 0; k < run; ++k)
      text += digits[below(sizeof digits - 1)];
    text += junk[below(8)];
    const int bases[] = {0, 8, 10, 16, 36, static_cast<int>(2 + below(35))};
    expect_same(text, bases[below(6)]);
    ++cases;
  }
  RecordProperty("cases", static_cast<int>(cases));
}

}  // namespace
