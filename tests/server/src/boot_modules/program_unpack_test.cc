#include "boot_modules/program_unpack.h"

#include <gtest/gtest.h>

#include "bootimage/module_compression.h"
#include "fakes/boot_image_fixture.h"

using namespace boot_image_test;

namespace {

using Program_unpack_test = Boot_image_test;

// The unpacked program goes to the lowest free pages at or above the module
// address, is reserved there like module bytes (so load targets may overlap
// it), and is plain from then on; a plain one is left alone.
TEST_F(Program_unpack_test, UnpacksAboveTheModuleAddressAndReservesIt) {
  auto mods = boot_trio();
  mods[0].data.resize(0x3000, 0);  // zeros behind the headers: it shrinks
  const auto kernel = mods[0].data;
  mods[0].attributes.push_back({"compress", "zstd"});
  bootimage::Build_request req = request(mods);
  bootimage::compress_modules(req, nullptr);
  load(req);
  regions_list.add(Region::start_size(0x1100000, 0x2000, ".taken", Region::Arch));
  const unsigned regions_before = regions_list.count();

  Module_view plain = unpacked_program(provider, 1, 0x1100000);
  EXPECT_EQ(plain.start, original_start(1));
  EXPECT_EQ(regions_list.count(), regions_before);
  EXPECT_EQ(output(), "");

  Module_view v = unpacked_program(provider, 0, 0x1100000);
  EXPECT_FALSE(v.compressed);
  EXPECT_EQ(v.start, 0x1102000u);
  ASSERT_EQ(v.end - v.start, kernel.size());
  EXPECT_EQ(memcmp(ram.ptr(v.start), kernel.data(), kernel.size()), 0);
  Region *r = regions_list.find_overlap(Region(v.start, v.start));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->name, module_region_name);
  EXPECT_EQ(r->type, Region::Boot);
  EXPECT_EQ(r->sub_type, 0);
  EXPECT_EQ(r->end(), v.end - 1);
  EXPECT_NE(output().find("  unpacking module 00 {"), std::string::npos) << output();
  // Unpacked once: asked again, the same plain view and no second copy.
  Module_view again = unpacked_program(provider, 0, 0x1100000);
  EXPECT_EQ(again.start, v.start);
  EXPECT_EQ(regions_list.count(), regions_before + 1);
}

// With no free RAM at or above the module address, the program is unpacked
// into free RAM below it, intact, and the boot goes on.
TEST_F(Program_unpack_test, WithoutRoomAboveTheModuleAddressItGoesBelow) {
  auto mods = boot_trio();
  mods[0].data.resize(0x3000, 0);
  const auto kernel = mods[0].data;
  mods[0].attributes.push_back({"compress", "zstd"});
  bootimage::Build_request req = request(mods);
  bootimage::compress_modules(req, nullptr);
  load(req);
  constexpr uint64_t module_address = 0x5000000;  // above the loaded image
  regions_list.add(Region(module_address, ram_base + ram_size - 1, ".taken", Region::Arch));

  Module_view v = unpacked_program(provider, 0, module_address);
  EXPECT_EQ(v.start, ram_base) << "the lowest free RAM";
  ASSERT_EQ(v.end - v.start, kernel.size());
  EXPECT_EQ(memcmp(ram.ptr(v.start), kernel.data(), kernel.size()), 0);
  Region *r = regions_list.find_overlap(Region(v.end - 1, v.end - 1));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->name, module_region_name) << "reserved up to its last unpacked byte";
}

// No free RAM for the unpacked image anywhere: a message and the prompt.
TEST_F(Program_unpack_test, NoRoomToUnpackStops) {
  auto mods = boot_trio();
  mods[2].data.resize(0x9000000, 0);  // more than the whole RAM once unpacked
  mods[2].attributes.push_back({"compress", "zstd:1"});
  bootimage::Build_request req = request(mods);
  bootimage::compress_modules(req, nullptr);
  load(req);
  EXPECT_THROW(unpacked_program(provider, 2, 0x1100000), Fake::Rebooted);
  EXPECT_EQ(output(), "Not enough free memory to unpack module 2 'roottask': need 9000000 bytes\n" +
                          reboot_prompt_text);
}

}  // namespace
