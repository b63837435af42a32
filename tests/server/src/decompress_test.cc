#include "decompress.h"

#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_estimateDCtxSize
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <zstd.h>

#include <functional>
#include <string>
#include <vector>

#include "fakes/compressed.h"
#include "fakes/recording_console.h"
#include "fakes/test_platform.h"
#include "fakes/zstd_workspace.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Status = Decompress_status;

// A destination of the announced size between two guard zones; mapped
// without reserving memory, so that an announced size of gigabytes costs
// only the pages written.
class Destination {
public:
  static constexpr size_t guard = 4096;
  static constexpr uint8_t guard_byte = 0xa5;

  explicit Destination(size_t size) : size(size), mapped(size + 2 * guard) {
    void *p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    base = p == MAP_FAILED ? nullptr : static_cast<uint8_t *>(p);
    if (base) {
      memset(base, guard_byte, guard);
      memset(base + guard + size, guard_byte, guard);
    }
  }
  ~Destination() {
    if (base)
      munmap(base, mapped);
  }
  uint8_t *data() const { return base + guard; }
  // Both guard zones still hold nothing but the guard byte.
  bool guards_intact() const {
    for (size_t i = 0; i < guard; ++i)
      if (base[i] != guard_byte || base[guard + size + i] != guard_byte)
        return false;
    return true;
  }

  size_t size, mapped;
  uint8_t *base;
};

// Every case with the zstd decoder's workspace handed over, as the loader
// does before its first zstd frame.
class Decompress : public ::testing::Test {
  Fake::Zstd_workspace workspace;
};

Status run(Compression a, const Bytes &stored, Destination &dst) {
  return decompress(a, stored.data(), stored.size(), dst.data(), dst.size);
}

// Every form the image tool may write: lz4's fast and high-compression
// modes (the same block format), zstd frames with and without the content
// size in the header (without it the size checks happen while decoding), and
// with a checksum.
const Fake::Compressed_form variants[] = {
    {"lz4 fast", Compression::Lz4, {1}},
    {"lz4 hc", Compression::Lz4, {9}},
    {"zstd 3", Compression::Zstd, {3}},
    {"zstd 19", Compression::Zstd, {19}},
    {"zstd 3 no size", Compression::Zstd, {3, false}},
    {"zstd 3 checksum", Compression::Zstd, {3, true, true}},
};

Bytes random_bytes(size_t n, uint32_t seed) {
  Bytes b(n);
  uint32_t x = seed | 1;
  for (uint8_t &c : b) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<uint8_t>(x);
  }
  return b;
}

TEST_F(Decompress, RoundTripsFillTheDestinationExactly) {
  const struct {
    const char *what;
    Bytes data;
  } inputs[] = {
      {"code and text", Fake::compressible(300 * 1024 + 17, 1)},
      {"random bytes", random_bytes(70 * 1024, 2)},
      {"one byte", Bytes{42}},
      {"empty", Bytes{}},
  };
  for (const Fake::Compressed_form &v : variants) {
    for (const auto &in : inputs) {
      Bytes stored = v.compress(in.data);
      Destination dst(in.data.size());
      ASSERT_EQ(run(v.algorithm, stored, dst), Status::Ok) << v.what << ", " << in.what;
      EXPECT_EQ(Bytes(dst.data(), dst.data() + dst.size), in.data) << v.what << ", " << in.what;
      EXPECT_TRUE(dst.guards_intact()) << v.what << ", " << in.what;
    }
  }
}

// Well-formed data that does not match the announced size, and damaged
// framing: each gives its status and leaves the guard zones alone.
TEST_F(Decompress, SizeMismatchesAndDamagedFramingAreRefused) {
  const Bytes data = Fake::compressible(64 * 1024, 3);
  struct Case {
    const char *what;
    long size_change;                   // announced size - real size
    std::function<void(Bytes &)> edit;  // of the stored bytes
    Status lz4, zstd, zstd_no_size;
  };
  auto keep = [](Bytes &) {};
  const Case cases[] = {
      // lz4 cannot tell an overrun of the destination from bad data.
      {"announced 1 byte too small", -1, keep, Status::Corrupt, Status::Too_long, Status::Too_long},
      {"announced half the size", -32 * 1024, keep, Status::Corrupt, Status::Too_long,
       Status::Too_long},
      {"announced 0 bytes", -64 * 1024, keep, Status::Corrupt, Status::Too_long, Status::Too_long},
      {"announced 1 byte too large", 1, keep, Status::Too_short, Status::Too_short,
       Status::Too_short},
      // Past what an lz4 block can hold and what an int can count.
      {"announced 3 GiB too large", 3l << 30, keep, Status::Too_short, Status::Too_short,
       Status::Too_short},
      {"last byte cut off", 0, [](Bytes &s) { s.pop_back(); }, Status::Corrupt, Status::Corrupt,
       Status::Corrupt},
      {"cut in half", 0, [](Bytes &s) { s.resize(s.size() / 2); }, Status::Corrupt, Status::Corrupt,
       Status::Corrupt},
      {"nothing stored", 0, [](Bytes &s) { s.clear(); }, Status::Corrupt, Status::Corrupt,
       Status::Corrupt},
      {"a byte after the data", 0, [](Bytes &s) { s.push_back(0); }, Status::Corrupt,
       Status::Corrupt, Status::Corrupt},
      {"the data twice", 0, [](Bytes &s) { s.insert(s.end(), s.begin(), s.end()); },
       Status::Corrupt, Status::Corrupt, Status::Corrupt},
  };
  const Fake::Compressed_form *forms[] = {&variants[1], &variants[2], &variants[4]};
  for (const Case &c : cases) {
    const Status expected[] = {c.lz4, c.zstd, c.zstd_no_size};
    for (unsigned f = 0; f < 3; ++f) {
      Bytes stored = forms[f]->compress(data);
      c.edit(stored);
      Destination dst(data.size() + c.size_change);
      ASSERT_NE(dst.base, nullptr);
      EXPECT_EQ(run(forms[f]->algorithm, stored, dst), expected[f])
          << forms[f]->what << ", " << c.what;
      EXPECT_TRUE(dst.guards_intact()) << forms[f]->what << ", " << c.what;
    }
  }
}

// zstd frames the image tool never writes: the old formats would need the
// heap, and a skippable frame (which the library reads as 0 bytes) carries
// no module.
TEST_F(Decompress, OnlyStandardZstdFramesAreAccepted) {
  const Bytes frame = Fake::compress(Compression::Zstd, Bytes(1000, 'z'), {3});
  auto with_magic = [&](uint32_t magic) {
    Bytes s = frame;
    for (unsigned i = 0; i < 4; ++i)
      s[i] = static_cast<uint8_t>(magic >> (8 * i));
    return s;
  };
  Bytes skippable = {0x50, 0x2a, 0x4d, 0x18, 4, 0, 0, 0, 'd', 'a', 't', 'a'};
  const struct {
    const char *what;
    Bytes stored;
    size_t announced;
  } cases[] = {
      {"format 0.7", with_magic(0xfd2fb527), 1000},
      {"format 0.5", with_magic(0xfd2fb525), 1000},
      {"skippable frame", skippable, 0},
      {"skippable frame, 1000 announced", skippable, 1000},
  };
  for (const auto &c : cases) {
    Destination dst(c.announced);
    EXPECT_EQ(run(Compression::Zstd, c.stored, dst), Status::Corrupt) << c.what;
    EXPECT_TRUE(dst.guards_intact()) << c.what;
  }
}

// Every third bit of the stored bytes flipped in turn: whatever the status,
// nothing outside the destination is written. lz4 blocks and zstd frames
// without a checksum may decode a flipped literal into wrong bytes; with a
// checksum, zstd accepts only flips that decode to the same bytes.
TEST_F(Decompress, FlippedBitsNeverWriteOutsideTheDestination) {
  const Bytes data = Fake::compressible(8 * 1024, 4);
  for (const Fake::Compressed_form &v : variants) {
    const Bytes stored = v.compress(data);
    unsigned refused = 0, flips = 0;
    for (size_t i = 0; i < stored.size(); ++i) {
      for (unsigned bit = 0; bit < 8; bit += 3) {
        Bytes s = stored;
        s[i] ^= static_cast<uint8_t>(1u << bit);
        Destination dst(data.size());
        Status st = run(v.algorithm, s, dst);
        ++flips;
        refused += st != Status::Ok;
        ASSERT_TRUE(dst.guards_intact()) << v.what << ", byte " << i << " bit " << bit;
        if (v.options.checksum && st == Status::Ok) {
          EXPECT_EQ(Bytes(dst.data(), dst.data() + dst.size), data)
              << v.what << ", byte " << i << " bit " << bit;
        }
      }
    }
    EXPECT_GT(refused, 0u) << v.what << ": " << flips << " flips";
  }
}

// The context needs the workspace the program hands over, and the
// library's context fits in it.
TEST(Decompress_workspace, ZstdNeedsTheWorkspaceHandedOver) {
  EXPECT_LE(ZSTD_estimateDCtxSize(), zstd_workspace_size);
  Fake::Test_platform platform;
  Fake::Platform_scope scope(&platform);
  Fake::Console_capture capture;
  set_zstd_workspace(nullptr);
  Bytes plain(0x1000, 7);
  Bytes stored = Fake::compress(Compression::Zstd, plain, {3});
  Destination dst(plain.size());
  EXPECT_THROW(run(Compression::Zstd, stored, dst), Fake::Rebooted);
  EXPECT_NE(capture.lines().find("Assertion `zstd_workspace != nullptr' failed."),
            std::string::npos)
      << capture.lines();
  {
    Fake::Zstd_workspace workspace;
    EXPECT_EQ(run(Compression::Zstd, stored, dst), Status::Ok);
  }
  EXPECT_EQ(run(Compression::Lz4, Fake::compress(Compression::Lz4, plain, {1}), dst), Status::Ok)
      << "lz4 needs no workspace";
}

TEST_F(Decompress, OverlappingRangesAreAnAssertion) {
  Fake::Test_platform platform;
  Fake::Platform_scope scope(&platform);
  Fake::Console_capture capture;
  Bytes buffer(4096);
  EXPECT_THROW(decompress(Compression::Lz4, buffer.data(), 100, buffer.data() + 50, 100),
               Fake::Rebooted);
  EXPECT_NE(capture.lines().find("Assertion `src_size == 0 || dst_size == 0 || s + src_size <= d "
                                 "|| d + dst_size <= s' failed."),
            std::string::npos)
      << capture.lines();
}

}  // namespace

namespace {

// A "compress" value names an algorithm only byte for byte, with its exact
// length; each algorithm's name comes back to it.
TEST(Compression_names, ValuesNameAnAlgorithmExactly) {
  struct Case {
    std::string value;
    bool known;
    Compression algorithm;
  };
  // clang-format off
  const Case cases[] = {
      {"lz4",           true,  Compression::Lz4},
      {"zstd",          true,  Compression::Zstd},
      {"LZ4",           false, Compression::Lz4},
      {"zst",           false, Compression::Zstd},
      {"zstdx",         false, Compression::Zstd},
      {std::string("zstd\0", 5), false, Compression::Zstd},
      {"",              false, Compression::Lz4},
      {"none",          false, Compression::Lz4},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    Compression found = Compression::Lz4 == c.algorithm ? Compression::Zstd : Compression::Lz4;
    bool known = compression_from_value(reinterpret_cast<const uint8_t *>(c.value.data()),
                                        c.value.size(), &found);
    EXPECT_EQ(known, c.known);
    if (c.known) {
      EXPECT_EQ(found, c.algorithm);
      EXPECT_EQ(std::string(compression_name(found)), c.value);
    }
  }
  for (const Decompressor &d : decompressors)
    EXPECT_EQ(std::string(compression_name(d.id)), d.name);
}

}  // namespace
