// rt::memcpy, memmove, memset and memcmp on every alignment, short lengths
// and overlaps in both directions, against byte-at-a-time references.
#include <gtest/gtest.h>
#include <stdint.h>

#include <random>
#include <vector>

#include "rt/string.h"

namespace {

// Runs rt's memory functions on copies of seeded random buffers and compares whole buffers with
// what a plain loop makes of an identical copy, so a stray byte outside the requested range fails
// too. The exhaustive copy and move tests take their expected bytes from reference_move, while the
// set and compare tests work theirs out in place. Only the sign of an unequal comparison is
// checked. A last test repeats the work on a buffer of several megabytes.
std::vector<unsigned char> random_bytes(size_t n, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<unsigned char> v(n);
  for (auto &b : v)
    b = static_cast<unsigned char>(rng());
  return v;
}

// memmove by the book: through a temporary copy.
void reference_move(unsigned char *d, const unsigned char *s, size_t n) {
  std::vector<unsigned char> tmp(s, s + n);
  for (size_t i = 0; i < n; ++i)
    d[i] = tmp[i];
}

// The copy and set targets have 32 bytes more than this: the highest offset, 15, plus 300 ends at
// 315 of 332, leaving 17 bytes behind the range to catch an overrun.
constexpr size_t max_length = 300;

TEST(Memory, CopyEveryAlignmentAndLength) {
  const auto src = random_bytes(max_length + 16, 1);
  const auto before = random_bytes(max_length + 32, 2);
  for (size_t s_off = 0; s_off < 16; ++s_off) {
    for (size_t d_off = 0; d_off < 16; ++d_off) {
      for (size_t n = 0; n <= max_length; ++n) {
        auto got = before, want = before;
        void *r = rt::memcpy(got.data() + d_off, src.data() + s_off, n);
        reference_move(want.data() + d_off, src.data() + s_off, n);
        ASSERT_EQ(r, got.data() + d_off);
        ASSERT_EQ(got, want) << "src+" << s_off << " dst+" << d_off << " n " << n;
      }
    }
  }
}

// One buffer, source and destination overlapping by every small distance and
// by distances near the length, downwards and upwards.
TEST(Memory, MoveOverlappingBothWays) {
  constexpr size_t size = 2 * max_length + 64;
  const auto before = random_bytes(size, 3);
  for (size_t n = 0; n <= max_length; ++n) {
    std::vector<size_t> distances;
    for (size_t k = 0; k <= 17; ++k)
      distances.push_back(k);
    for (size_t k : {n / 2, n - 1, n, n + 1, n + 9})
      distances.push_back(k);
    for (size_t align = 0; align < 8; ++align) {
      for (size_t distance : distances) {
        // For n = 0 the distance n - 1 wraps to the largest size_t. It must be dropped before the
        // additions below, which would wrap as well.
        if (distance > size / 2)
          continue;
        // With align 3, n 20 and distance 5, low is 11 and high is 16, so the upward move takes
        // bytes 11 to 30 to places 16 to 35. At least 8 bytes lie in front of the lower range.
        const size_t low = align + 8, high = low + distance;
        if (high + n > size)
          continue;
        for (bool upwards : {true, false}) {
          auto got = before, want = before;
          const size_t from = upwards ? low : high, to = upwards ? high : low;
          void *r = rt::memmove(got.data() + to, got.data() + from, n);
          reference_move(want.data() + to, want.data() + from, n);
          ASSERT_EQ(r, got.data() + to);
          ASSERT_EQ(got, want) << "from " << from << " to " << to << " n " << n;
          // memcpy of overlapping buffers is undefined for callers; the
          // runtime gives memmove's result rather than corrupting data.
          got = before;
          rt::memcpy(got.data() + to, got.data() + from, n);
          ASSERT_EQ(got, want) << "memcpy from " << from << " to " << to << " n " << n;
        }
      }
    }
  }
}

TEST(Memory, SetEveryAlignmentAndLength) {
  const auto before = random_bytes(max_length + 32, 4);
  // memset uses only the low byte of its int: 0x1a5 fills with 0xa5, -1 with 0xff and -0x80 with
  // 0x80.
  for (int c : {0, 0xff, 0x5a, 0x1a5, -1, -0x80}) {
    for (size_t d_off = 0; d_off < 16; ++d_off) {
      for (size_t n = 0; n <= max_length; ++n) {
        auto got = before, want = before;
        void *r = rt::memset(got.data() + d_off, c, n);
        for (size_t i = 0; i < n; ++i)
          want[d_off + i] = static_cast<unsigned char>(c);
        ASSERT_EQ(r, got.data() + d_off);
        ASSERT_EQ(got, want) << "c " << c << " dst+" << d_off << " n " << n;
      }
    }
  }
}

int sign(int v) { return (v > 0) - (v < 0); }

// Equal ranges, and ranges differing in one byte (with values above 0x7f,
// which compare as unsigned), at every alignment.
TEST(Memory, CompareFindsFirstDifferenceUnsigned) {
  const auto a = random_bytes(max_length + 16, 5);
  for (size_t a_off = 0; a_off < 8; ++a_off) {
    for (size_t b_off = 0; b_off < 8; ++b_off) {
      for (size_t n = 0; n <= 80; ++n) {
        std::vector<unsigned char> b(n + 16);
        for (size_t i = 0; i < n; ++i)
          b[b_off + i] = a[a_off + i];
        EXPECT_EQ(rt::memcmp(a.data() + a_off, b.data() + b_off, n), 0);
        for (size_t at = 0; at < n; ++at) {
          for (unsigned char v : {0x00, 0x7f, 0x80, 0xff}) {
            auto c = b;
            // b holds a copy of a's bytes, so writing an equal value would leave no difference to
            // find.
            if (c[b_off + at] == v)
              continue;
            c[b_off + at] = v;
            if (at + 1 < n)
              c[b_off + at + 1] ^= 0xff;  // later bytes must not matter
            // A byte 0x10 against 0x80 must give -1; read as signed, 0x80 would be -128 and the
            // result 1. The two are never equal here thanks to the skip above.
            const int want = a[a_off + at] < v ? -1 : 1;
            ASSERT_EQ(sign(rt::memcmp(a.data() + a_off, c.data() + b_off, n)), want)
                << "n " << n << " at " << at;
            ASSERT_EQ(sign(rt::memcmp(c.data() + b_off, a.data() + a_off, n)), -want);
          }
        }
      }
    }
  }
}

// Sizes and distances like the loader's module moves: large, odd, close.
TEST(Memory, LargeMovesAndFills) {
  constexpr size_t size = (8u << 20) + 13;
  const auto before = random_bytes(size, 6);
  struct Move {
    size_t from, to, n;
  } moves[] = {{0, 4096, size - 4096},
               {4096, 0, size - 4096},
               {3, 8, size - 8},
               {8, 3, size - 8},
               {1, 0, size - 1},
               {0, 1, size - 1},
               {5, (4u << 20) + 2, 4u << 20}};
  // In the last move the target starts 4 MiB - 3 bytes above the source, so the two ranges share
  // just 3 bytes.
  for (const auto &m : moves) {
    auto got = before, want = before;
    rt::memmove(got.data() + m.to, got.data() + m.from, m.n);
    reference_move(want.data() + m.to, want.data() + m.from, m.n);
    ASSERT_TRUE(got == want) << "from " << m.from << " to " << m.to << " n " << m.n;
  }
  auto got = before;
  // Fills indexes 7 to size - 3, as 7 + (size - 9) = size - 2 is the first one behind; the two
  // neighbours must keep their old bytes.
  rt::memset(got.data() + 7, 0xa5, size - 9);
  EXPECT_EQ(got[6], before[6]);
  EXPECT_EQ(got[size - 2], before[size - 2]);
  for (size_t i = 7; i < size - 2; ++i)
    ASSERT_EQ(got[i], 0xa5) << i;
  std::vector<unsigned char> copy(size);
  rt::memcpy(copy.data(), before.data(), size);
  EXPECT_TRUE(copy == before);
  EXPECT_EQ(rt::memcmp(copy.data(), before.data(), size), 0);
}

}  // namespace
