// rt string search and comparison against the host C library, on a table of
// cases and on random strings over a small alphabet (so that matches happen).
#include "rt/string.h"

#include <gtest/gtest.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Gives the same C strings to rt and to the host and expects equal answers. Comparisons need to
// agree only in sign, whereas searches must return the very same pointer, since both look through
// one buffer. The table test pairs every text with every other and with itself; the random test
// also joins its strings, so that one is sure to contain the other.
int sign(int v) { return (v > 0) - (v < 0); }

void expect_same_pair(const std::string &a, const std::string &b) {
  const char *x = a.c_str(), *y = b.c_str();
  EXPECT_EQ(sign(rt::strcmp(x, y)), sign(::strcmp(x, y))) << '"' << a << "\" \"" << b << '"';
  for (size_t n = 0; n <= a.size() + 2; ++n) {
    EXPECT_EQ(sign(rt::strncmp(x, y, n)), sign(::strncmp(x, y, n)))
        << '"' << a << "\" \"" << b << "\" " << n;
  }
  EXPECT_EQ(rt::strstr(x, y), ::strstr(x, y)) << '"' << a << "\" \"" << b << '"';
}

void expect_same_single(const std::string &a) {
  const char *x = a.c_str();
  EXPECT_EQ(rt::strlen(x), ::strlen(x));
  for (size_t n = 0; n <= a.size() + 2; ++n)
    EXPECT_EQ(rt::strnlen(x, n), ::strnlen(x, n));
  // The search value is reduced to a char: 0x161 finds 'a' (0x61) and -1 finds a 0xff byte, while
  // 0 finds the terminator.
  for (int c : {0, int{'a'}, int{'b'}, int{'z'}, 0x80, 0xff, 0x161, -1}) {
    EXPECT_EQ(rt::strchr(x, c), ::strchr(x, c)) << '"' << a << "\" " << c;
    EXPECT_EQ(rt::strrchr(x, c), ::strrchr(x, c)) << '"' << a << "\" " << c;
    // Stops at size + 1, which takes in the terminator, because memchr does not end at a NUL by
    // itself.
    for (size_t n = 0; n <= a.size() + 1; ++n) {
      EXPECT_EQ(rt::memchr(x, c, n), ::memchr(x, c, n)) << '"' << a << "\" " << c << ' ' << n;
    }
  }
}

TEST(String, TableMatchesCLibrary) {
  // clang-format off
  const std::vector<std::string> texts = {
      "", "a", "b", "ab", "abc", "abd", "aab", "ba", "abab", "aababc", "-wait", "-wait -maxmem=64",
      "bootstrap -modaddr 0x01100000", "\x80", "\xff" "a", "a\xff", "zzz", "cbaabc"};
  // clang-format on
  for (const auto &a : texts) {
    expect_same_single(a);
    for (const auto &b : texts)
      expect_same_pair(a, b);
  }
}

TEST(String, EmptyNeedleAndNulSearch) {
  const char text[] = "abc";
  EXPECT_EQ(rt::strstr(text, ""), text);
  EXPECT_EQ(rt::strstr("", ""), ::strstr("", ""));
  EXPECT_EQ(rt::strchr(text, 0), text + 3);
  EXPECT_EQ(rt::strrchr(text, 0), text + 3);
  EXPECT_EQ(rt::strstr(text, "abcd"), nullptr);
}

TEST(String, RandomStringsMatchCLibrary) {
  std::mt19937_64 rng(0xa1fa'be7ull);
  auto random_string = [&] {
    // An index below 4 never picks the terminator, and the doubled a makes about half of the
    // characters a.
    static const char alphabet[] = "aab\xff";
    std::string s(rng() % 12, 'a');
    for (auto &c : s)
      c = alphabet[rng() % 4];
    return s;
  };
  for (int i = 0; i < 4000 && !::testing::Test::HasFailure(); ++i) {
    const std::string a = random_string(), b = random_string();
    expect_same_single(a);
    expect_same_pair(a, b);
    expect_same_pair(a + b, b);
    expect_same_pair(b, a + b);
  }
}

}  // namespace
