#include "bootimage/loaded_image.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <vector>

#include "bootimage/file_io.h"
#include "fakes/bytes.h"
#include "fakes/tool_workspace.h"

using namespace bootimage;

namespace {

constexpr uint64_t page = 4096;

// How many pages of [p, p + size) this process has in memory (its own page
// table, not the page cache).
uint64_t present_pages(const uint8_t *p, uint64_t size) {
  int fd = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  uint64_t present = 0;
  for (uint64_t at = reinterpret_cast<uint64_t>(p) / page * page;
       at < reinterpret_cast<uint64_t>(p) + size; at += page) {
    uint64_t entry = 0;
    EXPECT_EQ(pread(fd, &entry, sizeof entry, static_cast<off_t>(at / page * sizeof entry)),
              ssize_t(sizeof entry));
    present += entry >> 63;
  }
  close(fd);
  return present;
}

}  // namespace

// The simulated boot loads the image from the file's mapping: once copied,
// the file's pages are dropped, so that a large image is not in memory twice.
TEST(Loaded_image, CopyReleasesTheFilesPagesWhenAsked) {
  const uint64_t section_size = 2 * 1024 * 1024 + 0x123;
  std::vector<uint8_t> bytes = Fake::pattern(page + section_size, 7);
  Fake::Scratch_dir dir;
  Pe_image pe;
  pe.size_of_headers = page;
  pe.size_of_image = 0x400000;
  pe.sections.push_back({".data", 0, uint32_t(section_size), 0x100000, uint32_t(section_size),
                         uint32_t(page), Pe::scn_mem_write});
  for (bool release : {false, true}) {
    SCOPED_TRACE(release ? "released" : "kept");
    Mapped_file f(dir.write("image", bytes));
    uint64_t sum = 0;
    for (uint64_t at = 0; at < f.size(); at += page)
      sum += f.data()[at];
    ASSERT_EQ(present_pages(f.data(), f.size()), (f.size() + page - 1) / page) << sum;
    std::vector<uint8_t> memory(pe.size_of_image);
    Loaded_image(f.data(), f.size(), pe).copy_to(memory.data(), release);
    EXPECT_EQ(memcmp(memory.data(), bytes.data(), page), 0);
    EXPECT_EQ(memcmp(memory.data() + 0x100000, bytes.data() + page, section_size), 0);
    // All but the last, partly used page go; the bytes stay in the file.
    EXPECT_EQ(present_pages(f.data(), f.size()), release ? 1 : (f.size() + page - 1) / page);
    EXPECT_EQ(dir.read("image"), bytes);
  }
}
