/*
 * Checks how init_kip fills a kernel info page from the RAM list, the regions list and the boot
 * information. The fixture builds the page from a set of fields and the tests read raw offsets
 * back from it, so they pin the binary layout as well as the values. A test that changes a field
 * has to build the page again before it calls run. Rejected pages end in Fake::Rebooted, with the
 * reason in the captured console text.
 */
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "fakes/elf_writer.h"
#include "fakes/kernel_memory.h"
#include "fakes/recording_console.h"
#include "fakes/test_platform.h"
#include "init_kip.h"
#include "kernel_options.h"
#include "region.h"

namespace {

using Fake::Bytes;

class Init_kip_test : public ::testing::Test {
protected:
  Init_kip_test() {
    ram.init(ram_slots, 8, "RAM");
    regions.init(region_slots, 16, "regions");
    page = Fake::kip_page(fields);
  }
  void run() {
    // Registers the page as memory of the loaded kernel, which is where the limit of 4096 bytes in
    // the last test comes from. This happens on each run because a rebuilt page may have moved.
    Fake::hold_as_kernel({&page});
    init_kip(reinterpret_cast<q9_kernel_info_t *>(page.data()), &boot_info,
             reinterpret_cast<q9util_q9mod_info *>(0x10abc000), &ram, &regions);
  }
  // A descriptor is two 8-byte words: the start address with the type in its low bits, then the
  // last address. Word 1 of descriptor 2 is thus at byte 40 of the table.
  uint64_t word(unsigned descriptor, unsigned w) const {
    return Fake::get(page, fields.mem_desc_offset + 16 * descriptor + 8 * w, 8);
  }

  Fake::Test_platform platform;
  // Declared after platform, so it is destroyed first and does not outlive the object it points
  // to.
  Fake::Platform_scope scope{&platform};
  Fake::Console_capture capture;
  // Storage for the two lists, which is why the capacities given to init in the constructor have
  // to match these sizes.
  Region ram_slots[8], region_slots[16];
  Region_list ram, regions;
  Fake::Kip_fields fields;
  Bytes page;
  boot_info_t boot_info{0x10200080, 0x10400100, 0x10600200};
};

TEST_F(Init_kip_test, RamIsReportedInwardAndReservedMemoryOutwardToWholeKib) {
  ram.add(Region(0x1000, 0x20ff, ".ram", Region::Ram));
  ram.add(Region(0x100200, 0x1fffff, ".ram", Region::Ram));
  const char *name = "prog";
  regions.add(Region(0x1100, 0x2000, name, Region::Kern));
  regions.add(Region(0x2100, 0x3001, name, Region::Zorbin, 0, true));
  regions.add(Region(0x4000, 0x4fff, ".bootstrap", Region::Boot));
  regions.add(Region(0x5100, 0x5fff, ".mbi_rt", Region::Root, 7, true));
  regions.add(Region(0x6000, 0x6fff, ".ram", Region::Ram));
  regions.add(Region(0x7000, 0x7fff, ".gap", Region::Gap));
  regions.add(Region(0x8000, 0x8fff, ".mpspin", Region::Arch, 0x13, false));
  regions.add(Region(0x9000, 0x9fff, ".info", Region::Info));
  run();
  // RAM descriptors come first, then the regions in list order. The start word carries the type in
  // bits 0 to 3, the sub-type in bits 4 to 7 and the flag as 0x100: 0x17e is the flag, sub-type 7
  // and type 0xe. Of the sub-type 0x13 just the low four bits fit, giving 0x30. Rounding to 0x400
  // turns RAM ending at 0x20ff into 0x1fff, but a reserved end of 0x3001 into 0x33ff.
  const uint64_t expected[][2] = {
      {0x1000 | 1, 0x1fff},          {0x100400 | 1, 0x1fffff},
      {0x1000 | 2, 0x23ff},  // last byte 0x2000: its KiB is reserved too
      {0x2000 | 0x100 | 3, 0x33ff},  {0x5000 + 0x17e, 0x5fff},
      {0x8000 | 0x30 | 0xf, 0x8fff}, {0x9000 | 0xd, 0x9fff},
  };
  for (unsigned i = 0; i < 7; ++i) {
    EXPECT_EQ(word(i, 0), expected[i][0]) << i;
    EXPECT_EQ(word(i, 1), expected[i][1]) << i;
  }
  EXPECT_EQ(word(7, 0), 0u) << "no descriptor for Boot, Ram and Gap regions";
}

TEST_F(Init_kip_test, EntriesBlockAddressAndPlatformNameAreWritten) {
  fields.node = 2;
  page = Fake::kip_page(fields);
  // Fills the name field with non-zero bytes, so the comparison proves that init_kip writes the
  // zeros after "rpi" up to all 16 bytes.
  memset(page.data() + 480, 0xff, 16);
  run();
  EXPECT_EQ(Fake::get(page, 72, 8), 0x10400100u);
  EXPECT_EQ(Fake::get(page, 136, 8), 0x10600200u);
  EXPECT_EQ(Fake::get(page, 448, 8), 0x10abc000u);
  EXPECT_EQ(memcmp(page.data() + 480, "rpi\0\0\0\0\0\0\0\0\0\0\0\0\0", 16), 0);
  EXPECT_EQ(capture.lines(),
            "  Zorbin config    node: 2   ip:10400100\n"
            "  Roottask config  node: 2   ip:10600200\n");
}

TEST_F(Init_kip_test, OnlyTolvanKernelsAreAccepted) {
  // 0x87 in bits 24 to 31 and 0x4444 in bits 0 to 15; bits 16 to 23 are not
  // looked at.
  const struct {
    uint32_t version;
    bool accepted;
  } cases[] = {{0x87004444u, true},  {0x87ff4444u, true},  {0x87014444u, true},
               {0x86004444u, false}, {0x87004445u, false}, {0x87004544u, false},
               {0x07004444u, false}, {0u, false}};
  for (const auto &c : cases) {
    const uint32_t version = c.version;
    fields.version = version;
    page = Fake::kip_page(fields);
    if (c.accepted) {
      EXPECT_NO_THROW(run()) << std::hex << version;
    } else {
      capture.console.text.clear();
      EXPECT_THROW(run(), Fake::Rebooted) << std::hex << version;
      // Searching backwards from position 0 can match at the very start and nowhere else, so this
      // means the output begins with the message.
      EXPECT_EQ(capture.lines().rfind("cannot load kernels other than Tolvan\n", 0), 0u);
    }
  }
}

TEST_F(Init_kip_test, DescriptorsMayNotOverlapTheFixedPart) {
  // One byte less than the smallest offset that could pass if the structure has 760 bytes; the
  // assertion text shows that the table must not start inside it.
  fields.mem_desc_offset = 759;
  page = Fake::kip_page(fields);
  EXPECT_THROW(run(), Fake::Rebooted);
  EXPECT_EQ(capture.lines().rfind(
                "pkg/bootstrap/server/src/init_kip:40: void init_kip(q9_kernel_info_t*, "
                "boot_info_t*, q9util_q9mod_info*, Region_list*, Region_list*): Assertion "
                "`(unsigned long)md - (unsigned long)q9i >= sizeof(*q9i)' failed.\nAssertion\n",
                0),
            0u)
      << capture.lines();
}

TEST_F(Init_kip_test, DescriptorsMustFitIntoThePage) {
  // From offset 0xf00 there is room for 16 descriptors.
  fields.mem_desc_offset = 0xf00;
  page = Fake::kip_page(fields);
  // Eight RAM entries and the eight regions below fill the 16 places exactly, so the first run
  // tests the limit itself.
  for (unsigned i = 0; i < 8; ++i)
    ram.add(Region::start_size(0x100000 * (i + 1), 0x1000, ".ram", Region::Ram));
  for (unsigned i = 0; i < 8; ++i)
    regions.add(Region::start_size(0x100000 * (i + 1), 0x1000, ".x", Region::Root));
  EXPECT_NO_THROW(run());
  // Descriptor 15 is the eighth region, at 0x800000, because the RAM entries occupy 0 to 7.
  EXPECT_EQ(word(15, 0), 0x800000u | 0xe);
  // The 17th descriptor: 17 times 16 bytes is 272, and 3840 + 272 gives the 4112 in the message,
  // 16 more than the page has.
  regions.add(Region::start_size(0x900000, 0x1000, ".x", Region::Root));
  // Taken after the successful run and before the failing one, so the comparison at the end covers
  // the second call alone.
  Bytes before = page;
  EXPECT_THROW(run(), Fake::Rebooted);
  EXPECT_NE(capture.lines().find("Kernel info page at " + Fake::address_text(page.data()) +
                                 " has 4096 bytes in the loaded kernel, 17 memory descriptors "
                                 "from offset 3840 need 4112\n"),
            std::string::npos)
      << capture.lines();
  EXPECT_EQ(page, before) << "nothing is written when the descriptors do not fit";
}

}  // namespace
