#include "bootimage/image_reader.h"

#include <gtest/gtest.h>

#include <string.h>
#include <sys/mman.h>

#include <sstream>

#include "boot_modules/image_format.h"
#include "bootimage/board_sim/board_sim.h"
#include "bootimage/error.h"
#include "bootimage/list_command.h"
#include "bootimage/verify.h"
#include "fakes/bytes.h"
#include "fakes/image_in_memory.h"
#include "fakes/image_requests.h"

using namespace bootimage;
using namespace Boot_image;
using namespace Fake;

namespace {

uint64_t record(const Built_image &img, unsigned i) {
  return img.header_address + Modinfo_header::size + Modinfo_record::record_size * i;
}

// The crafted image of the report, at the loader's limit: 256 records whose
// strings all point at one 256 KiB string and whose attribute blocks all
// point into one block of 256 KiB. It is read, verified and listed, and the
// listing stays short.
TEST(Image_reader, RecordsSharingLongStringsAndBlocksAreReadOnce) {
  std::vector<Module_input> mods = boot_trio();
  while (mods.size() < 254)
    mods.push_back(module(Module_kind::Other, "m", {1}));
  std::vector<uint8_t> text(256 << 10, 'a');
  text.back() = 0;
  // Records whose value is "ATTR": a block starts behind each of them too.
  std::vector<uint8_t> block = {'A', 'T', 'T', 'R'};
  while (block.size() < text.size() - 8)
    block.insert(block.end(), {0x80, 1, 4, 'k', 'A', 'T', 'T', 'R'});
  block.push_back(0);
  const uint64_t chain = (block.size() - 5) / 8;
  mods.push_back(module(Module_kind::Other, "text", text));
  mods.push_back(module(Module_kind::Other, "block", block));
  Built_image img = Fake::write_image(nullptr, request(mods));
  std::vector<uint8_t> &b = img.bytes;
  const uint64_t text_at =
      record(img, 254) + get(b, img.file_offset(record(img, 254)), Modinfo_record::start_offset);
  const uint64_t block_at =
      record(img, 255) + get(b, img.file_offset(record(img, 255)), Modinfo_record::start_offset);
  for (unsigned i = 0; i < 256; ++i) {
    uint64_t r = record(img, i);
    for (Le::Field f : record_string_fields)
      Le::store(img.at(r), f, text_at + i - r);
    put(b, img.file_offset(r), Modinfo_record::attributes_offset, block_at + 8 * (i % 7) - r);
  }
  put(b, img.file_offset(img.header_address), Modinfo_header::cmdline_offset,
      text_at - img.header_address);

  Image_contents c = read_image(b);
  ASSERT_EQ(c.modules.size(), 256u);
  EXPECT_EQ(c.modules[255].name.text.size(), text.size() - 1 - 255);
  EXPECT_TRUE(c.modules[0].attributes.readable);
  EXPECT_EQ(c.modules[0].attributes.records, chain);
  EXPECT_EQ(c.modules[6].attributes.records, chain - 6);
  EXPECT_EQ(c.modules[6].attributes.end, block_at + block.size());
  EXPECT_FALSE(verify(c).problems.empty());
  std::ostringstream out, err;
  list_image(c, out, err);
  EXPECT_LT(out.str().size(), 4u << 20);
  EXPECT_NE(out.str().find("... (" + std::to_string(text.size() - 1 - 4096) + " more bytes)"),
            std::string::npos);
  // The loader's own code on the simulated board: a verdict, a bounded console.
  board_sim::Boot_result boot =
      board_sim::simulate_boot(*board_sim::find_board("raspi3b"), b.data(), b.size());
  EXPECT_NE(boot.verdict, board_sim::Boot_result::Verdict::Not_simulated) << boot.reason;
  EXPECT_LT(boot.console.size(), 4u << 20);
}

// A count above what the loader places is refused before any record is
// read: here there are none to read.
TEST(Image_reader, ModuleCountAboveTheLoadersLimitIsRefusedFirst) {
  Built_image img = Fake::write_image(nullptr, request(boot_trio()));
  for (uint64_t count : {257ull, 8000ull, 0xffffffffull}) {
    put(img.bytes, img.file_offset(img.header_address), Modinfo_header::module_count, count);
    try {
      read_image(img.bytes);
      ADD_FAILURE() << count << " accepted";
    } catch (const Error &e) {
      EXPECT_EQ(std::string(e.what()), "image: the header counts " + std::to_string(count) +
                                           " modules; the loader places at most 256");
    }
  }
}

}  // namespace

namespace {

// Pages holding a loader's data (its info block at 0x100) and, behind it, a
// module area in a section of its own whose pages cannot be read: looking
// for the block must not read the modules (a gigabyte of them would all be
// read into memory).
struct Unreadable_module_area {
  static constexpr size_t page = 4096, pages = 4;
  uint8_t *bytes;
  Pe_image pe;
  Unreadable_module_area() {
    bytes = static_cast<uint8_t *>(
        mmap(nullptr, page * pages, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    memcpy(bytes + 0x100, image_info_magic, sizeof image_info_magic);
    mprotect(bytes + page, page * (pages - 1), PROT_NONE);
    // The module area first in the table, as nothing says it may not be.
    pe.sections.push_back({".modules", 0, uint32_t(page * (pages - 1)), 0x20000,
                           uint32_t(page * (pages - 1)), uint32_t(page), Pe::scn_mem_write});
    pe.sections.push_back(
        {".data", 0, uint32_t(page), 0x10000, uint32_t(page), 0, Pe::scn_mem_write});
  }
  ~Unreadable_module_area() { munmap(bytes, page * pages); }
};

}  // namespace

TEST(Image_reader, InfoBlockIsFoundWithoutReadingTheModuleArea) {
  Unreadable_module_area a;
  EXPECT_EQ(find_info_block(a.bytes, a.pe), 0x100);
  // Without a block below it, the module area is where one is looked for.
  mprotect(a.bytes + a.page, a.page * (a.pages - 1), PROT_READ | PROT_WRITE);
  memset(a.bytes + 0x100, 0, sizeof image_info_magic);
  memcpy(a.bytes + 2 * a.page, image_info_magic, sizeof image_info_magic);
  EXPECT_EQ(find_info_block(a.bytes, a.pe), int64_t(2 * a.page));
}
