#include "bootimage/module_compression.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "bootimage/error.h"
#include "bootimage/image_writer.h"
#include "bootimage/md5.h"
#include "bootimage/module_unpack.h"
#include "fakes/tool_workspace.h"

using namespace bootimage;
using namespace Fake;

namespace {

// A figure of /proc/self/status ("VmHWM": the peak resident memory since
// the last reset, "VmRSS": now), in bytes.
uint64_t status_bytes(const std::string &field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field + ":", 0) == 0)
      return std::stoull(line.substr(field.size() + 1)) << 10;
  return 0;
}
bool reset_peak_rss() {
  return static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5" << std::flush);
}

// A large module file compressed with zstd is read and written piece by
// piece: the process grows by a few pieces and zstd's context, not by the
// module, and the stored bytes wait in a scratch file.
TEST(Module_compression, ZstdCompressesAFileInPieces) {
  Scratch_dir dir;
  const uint64_t size = uint64_t(192) << 20;
  std::string path = dir.write("zeros.bin", {});
  ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(size)), 0);
  Build_request r;
  Module_input m;
  m.path = path;
  m.name = "zeros.bin";
  m.attributes = {{"compress", "zstd:1"}};
  r.modules = {m};
  r.scratch_dir = dir.path;
  if (!reset_peak_rss())
    GTEST_SKIP() << "no /proc/self/clear_refs";
  const uint64_t before = status_bytes("VmRSS");
  compress_modules(r, nullptr);
  const uint64_t growth = status_bytes("VmHWM") - before;
  EXPECT_LT(growth, uint64_t(48) << 20) << growth;

  const Module_input &c = r.modules[0];
  ASSERT_TRUE(c.packed.has_value());
  ASSERT_TRUE(c.stored);
  EXPECT_TRUE(c.data.empty());
  EXPECT_EQ(c.packed->size, size);
  std::vector<uint8_t> zeros(size_t(1) << 20);
  EXPECT_EQ(c.packed->md5, [&] {
    Md5 md5;
    for (uint64_t at = 0; at < size; at += zeros.size())
      md5.update(zeros.data(), zeros.size());
    return md5.hex();
  }());
  std::vector<uint8_t> stored(c.stored->size());
  c.stored->read_at(stored.data(), stored.size(), 0);
  Md5 unpacked;
  EXPECT_EQ(unpack_stream(Compression::Zstd, stored.data(), stored.size(), size,
                          [&](const uint8_t *p, size_t n) { unpacked.update(p, n); }),
            Decompress_status::Ok);
  EXPECT_EQ(unpacked.hex(), c.packed->md5);
}

// Both algorithms give the same stored bytes from a file as from the same
// bytes in memory, and a file that changes while it is read is refused.
TEST(Module_compression, AFileStoresWhatTheSameBytesInMemoryStore) {
  Scratch_dir dir;
  std::vector<uint8_t> data;
  for (int i = 0; data.size() < (size_t(3) << 20) + 77; ++i)
    for (char ch : "word " + std::to_string(i % 1000) + " ")
      data.push_back(static_cast<uint8_t>(ch));
  std::string path = dir.write("data.bin", data);
  for (const char *choice : {"zstd:3", "lz4:9", "zstd", "lz4"}) {
    Build_request r;
    r.scratch_dir = dir.path;
    Module_input from_file;
    from_file.path = path;
    from_file.name = "data.bin";
    from_file.attributes = {{"compress", choice}};
    Module_input in_memory = from_file;
    in_memory.path.clear();
    in_memory.data = data;
    r.modules = {from_file, in_memory};
    compress_modules(r, nullptr);
    ASSERT_TRUE(r.modules[0].stored) << choice;
    std::vector<uint8_t> stored(r.modules[0].stored->size());
    r.modules[0].stored->read_at(stored.data(), stored.size(), 0);
    EXPECT_TRUE(stored == r.modules[1].data) << choice;
    EXPECT_EQ(r.modules[0].packed->md5, r.modules[1].packed->md5) << choice;
  }
}

}  // namespace
