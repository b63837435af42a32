#include "bootimage/module_compression.h"

#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "bootimage/image_reader.h"
#include "fakes/bytes.h"
#include "fakes/compressed.h"
#include "fakes/loader_state.h"

namespace {

// The tool unpacks with the loader's decompress(), whose zstd workspace a
// simulated boot in the same process ("boot", "verify") takes from its
// firmware and gives up again with the loader's state: every later unpack
// still has one.
TEST(Unpacked_module, UnpacksAgainAfterASimulatedBootResetTheLoader) {
  std::vector<uint8_t> plain = Fake::pattern(0x5000, 3);
  std::vector<uint8_t> stored = Fake::compress(Compression::Zstd, plain, {19});
  bootimage::Image_module m;
  m.data = stored.data();
  m.size = static_cast<uint32_t>(stored.size());
  m.size_uncompressed = static_cast<uint32_t>(plain.size());
  m.compressed = true;
  m.compression = Compression::Zstd;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    bootimage::Unpacked_module u(m);
    ASSERT_EQ(u.status(), Decompress_status::Ok);
    ASSERT_EQ(u.size(), plain.size());
    EXPECT_EQ(memcmp(u.data(), plain.data(), plain.size()), 0);
    Fake::reset_loader_state();  // what a simulated boot leaves behind
  }
}

}  // namespace
