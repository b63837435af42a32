#include "bootimage/module_unpack.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <functional>
#include <string>
#include <vector>

#include "fakes/compressed.h"
#include "fakes/zstd_workspace.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Status = Decompress_status;
using bootimage::unpack_piece_size;
using bootimage::unpack_stream;

struct Unpacked {
  Status status;
  Bytes bytes;  // when Ok
  size_t largest_piece = 0;
};

// What the loader's decompress() gives of the stored bytes, into memory
// that costs only what is written.
Unpacked loader(Compression a, const Bytes &stored, uint64_t announced) {
  Fake::Zstd_workspace workspace;
  size_t mapped = announced ? announced : 1;
  void *p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  EXPECT_NE(p, MAP_FAILED);
  Unpacked u;
  u.status = decompress(a, stored.data(), stored.size(), p, announced);
  if (u.status == Status::Ok)
    u.bytes.assign(static_cast<uint8_t *>(p), static_cast<uint8_t *>(p) + announced);
  munmap(p, mapped);
  return u;
}

Unpacked unpack(Compression a, const Bytes &stored, uint64_t announced) {
  Unpacked u;
  u.status =
      unpack_stream(a, stored.data(), stored.size(), announced, [&](const uint8_t *p, size_t n) {
        u.bytes.insert(u.bytes.end(), p, p + n);
        u.largest_piece = std::max(u.largest_piece, n);
      });
  return u;
}

// The forms the tool writes, one without the size in the frame (checked
// while decoding) and one whose window is larger than the tool keeps in
// memory (decoded through a temporary file).
const Fake::Compressed_form forms[] = {
    {"lz4", Compression::Lz4, {9}},
    {"zstd", Compression::Zstd, {3, true, true}},
    {"zstd no size", Compression::Zstd, {3, false}},
    {"zstd large window", Compression::Zstd, {1, true, true, 26}},
};

// Whatever the stored bytes, the pieces give the same status as the loader
// and, when complete, the same bytes, never more than a piece at a time.
TEST(Module_unpack, AgreesWithTheLoadersDecompression) {
  // Larger than a piece and, for the last form, than the streamed window.
  const Bytes data = Fake::compressible((size_t(1) << 25) + 4 * unpack_piece_size + 123, 7);
  struct Case {
    const char *what;
    long size_change;
    std::function<void(Bytes &)> edit;
  };
  auto keep = [](Bytes &) {};
  const Case cases[] = {
      {"as stored", 0, keep},
      {"announced 1 byte too small", -1, keep},
      {"announced a piece too small", -long(unpack_piece_size), keep},
      {"announced 1 byte too large", 1, keep},
      {"announced 0 bytes", -long(data.size()), keep},
      {"last byte cut off", 0, [](Bytes &s) { s.pop_back(); }},
      {"cut in half", 0, [](Bytes &s) { s.resize(s.size() / 2); }},
      {"a byte after the data", 0, [](Bytes &s) { s.push_back(0); }},
      {"a byte in the middle flipped", 0, [](Bytes &s) { s[s.size() / 2] ^= 0x10; }},
      {"nothing stored", 0, [](Bytes &s) { s.clear(); }},
  };
  for (const Fake::Compressed_form &f : forms) {
    const Bytes stored = f.compress(data);
    ASSERT_TRUE(loader(f.algorithm, stored, data.size()).bytes == data) << f.what;
    for (const Case &c : cases) {
      Bytes s = stored;
      c.edit(s);
      uint64_t announced = data.size() + c.size_change;
      Unpacked expected = loader(f.algorithm, s, announced);
      Unpacked u = unpack(f.algorithm, s, announced);
      EXPECT_EQ(u.status, expected.status) << f.what << ", " << c.what;
      EXPECT_LE(u.largest_piece, unpack_piece_size) << f.what << ", " << c.what;
      if (expected.status == Status::Ok) {
        EXPECT_TRUE(u.bytes == expected.bytes) << f.what << ", " << c.what;
      }
    }
  }
}

// A frame the library reads as nothing, and the old formats, refused as the
// loader refuses them.
TEST(Module_unpack, RefusesWhatTheLoaderRefuses) {
  const Bytes skippable = {0x50, 0x2a, 0x4d, 0x18, 4, 0, 0, 0, 'd', 'a', 't', 'a'};
  Bytes legacy = Fake::compress(Compression::Zstd, Bytes(1000, 'z'), {3});
  legacy[0] = 0x27;  // format 0.7
  for (const Bytes &s : {skippable, legacy})
    for (uint64_t announced : {uint64_t(0), uint64_t(1000)})
      EXPECT_EQ(unpack(Compression::Zstd, s, announced).status, Status::Corrupt) << announced;
}

// A frame that announces far more than it holds: the pieces stop at the
// announced size; memory is measured by the benchmark.
TEST(Module_unpack, ABombStopsAtTheAnnouncedSize) {
  const Bytes zeros(64 * unpack_piece_size);
  const Bytes stored = Fake::compress(Compression::Zstd, zeros, {19, false});
  uint64_t total = 0;
  size_t calls = 0;
  Status s = unpack_stream(Compression::Zstd, stored.data(), stored.size(), 8 * unpack_piece_size,
                           [&](const uint8_t *, size_t n) {
                             total += n;
                             ++calls;
                           });
  EXPECT_EQ(s, Status::Too_long);
  EXPECT_LE(total, 8 * unpack_piece_size);
  EXPECT_GE(calls, 8u);
}

}  // namespace
