/*
 * Builds a fake boot image in simulated RAM, has construct_mbi turn it into the info block for the
 * kernel, and reads that block back byte for byte. The block is one run of memory: 48 bytes of
 * header, 32 bytes per module entry, then the command lines, each padded to eight bytes. Block
 * addresses can be dereferenced in the test process, so the helpers only cast them. In the usual
 * sequence load() comes first, then construct_mbi with a lowest module address and a list of
 * contributed modules. Fatal paths surface as Fake::Rebooted, after which the console text is
 * compared.
 */
#include "boot_modules/mbi.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <string>

#include "boot_modules/contributed.h"
#include "boot_modules/image_format.h"
#include "fakes/boot_image_fixture.h"
#include "fakes/contributed_module.h"

using namespace boot_image_test;
using namespace Boot_image;

namespace {

using Mbi_test = Boot_image_test;

// Page-aligned, so the first module is expected at exactly this address rather than at the next
// page boundary.
constexpr uint64_t module_address = 0x1100000;

// The device tree as a platform contributes it, with flags to be overwritten.
Fake::Contributed_module contributed_fdt() { return {0x7000000, 0x7000000 + 0x1234, 5}; }

q9util_q9mod_entry *entries(q9util_q9mod_info *info) {
  return reinterpret_cast<q9util_q9mod_entry *>(info->mods_addr);
}
// Stops at the first NUL, so the padding behind a string has to be checked separately.
std::string cmdline(const q9util_q9mod_entry &e) {
  return reinterpret_cast<const char *>(e.cmdline);
}

TEST_F(Mbi_test, BootRolesFirstThenOthersThenContributedModules) {
  auto mods = boot_trio();
  // A module whose last byte opens a page (size 0x2001) would end the
  // merged run: merging joins neighbours within the same or the next page.
  mods[2].data = Fake::tiny_elf(0x2100, 3);
  // Sizes run from 1000 to 5200 bytes: up to i = 13 (4000) a module fits one page, from i = 14
  // (4300) it takes two. None is 4097, the size that would break the merged run.
  for (int i = 3; i < 18; ++i) {
    char name[16];
    snprintf(name, sizeof name, "mod%02d", i);
    mods.push_back(module(Module_kind::Other, name, pattern(100 + 300 * i, i), "arg"));
  }
  load(request(mods));
  // Dirties the lowest pages before the call, so that zeros found in the block later must have
  // been written by construct_mbi.
  ram.fill(ram_base, 0xaa, 0x4000);
  Fake::Contributed_module fdt = contributed_fdt();
  Contributed_module_list list;
  list.push_front(&fdt);

  q9util_q9mod_info *info = provider.construct_mbi(module_address, list);

  const uint64_t block = reinterpret_cast<uint64_t>(info);
  EXPECT_EQ(block, ram_base);  // the lowest free page
  EXPECT_EQ(info->flags, 0u);
  EXPECT_EQ(info->reserved0, 0u);
  EXPECT_EQ(info->mods_addr, block + 48);
  // 3 boot roles + 15 others + 1 contributed. An assertion, because the loops below index that
  // many entries.
  ASSERT_EQ(info->mods_count, 19u);
  EXPECT_EQ(info->reserved1, 0u);
  EXPECT_EQ(info->vbe_ctrl_addr, 0u);
  EXPECT_EQ(info->vbe_mode_addr, 0u);

  q9util_q9mod_entry *e = entries(info);
  // Where the first string must lie: 48 + 32 * 19 = 656 bytes into the block.
  uint64_t string = block + 48 + 32 * 19;
  for (unsigned k = 0; k < 18; ++k) {
    Module_view v = provider.module_view(k, 1);
    EXPECT_EQ(e[k].flags, k < 3 ? k + 1 : 0u) << k;
    EXPECT_GE(e[k].start, module_address) << k;  // placed, not in the image
    EXPECT_EQ(e[k].start, v.start) << k;
    EXPECT_EQ(e[k].end - e[k].start, mods[k].data.size()) << k;
    EXPECT_EQ(e[k].cmdline, string) << k;
    EXPECT_EQ(cmdline(e[k]), mods[k].cmdline);
    // Length plus NUL, rounded up to eight: 23 characters take 24 bytes, 6 take 8.
    string += (mods[k].cmdline.size() + 1 + 7) & ~7ull;
  }
  // The contributed module came with flags 5; its entry must carry 0.
  EXPECT_EQ(e[18].flags, 0u);
  EXPECT_EQ(e[18].start, 0x7000000u);
  EXPECT_EQ(e[18].end, 0x7001234u);
  EXPECT_EQ(e[18].cmdline, string);
  EXPECT_EQ(cmdline(e[18]), ".fdt");
  string += 8;
  // ".fdt" and its NUL fill five of eight bytes, so the last three before the advanced position
  // are padding.
  for (uint64_t a = string - 3; a < block + 0x1000; ++a)  // padding and the rest of the block
    ASSERT_EQ(*ram.ptr(a), 0) << std::hex << a;

  // One Root ".Module" region for the modules placed back to back, next to
  // the separate block region.
  std::vector<const Region *> module_regions, block_regions;
  for (const Region &r : regions_list) {
    if (r.name == module_region_name)
      module_regions.push_back(&r);
    if (std::string(r.name) == ".mbi_rt")
      block_regions.push_back(&r);
  }
  // The placement tests see one region per module with sub type 0 after arrange_modules; here the
  // 18 neighbours must have become a single one with sub type 7.
  ASSERT_EQ(module_regions.size(), 1u);
  EXPECT_EQ(module_regions[0]->type, Region::Root);
  EXPECT_EQ(module_regions[0]->sub_type, 7);
  EXPECT_EQ(module_regions[0]->begin(), module_address);
  // An entry's end is exclusive, a region's end is its last byte, hence the - 1.
  EXPECT_EQ(module_regions[0]->end(), e[17].end - 1);
  ASSERT_EQ(block_regions.size(), 1u);
  EXPECT_EQ(block_regions[0]->type, Region::Root);
  EXPECT_EQ(block_regions[0]->sub_type, 7);
  EXPECT_EQ(block_regions[0]->begin(), block);
  EXPECT_EQ(block_regions[0]->end(), block + 0xfff);
}

// Boot roles move to the front but keep their image order among themselves: the input has kind 3
// before kind 2, and so has the result. Kind 5 is no boot role, so it stays behind "early", yet
// its number still reaches the flags.
TEST_F(Mbi_test, OtherKindsFollowTheBootRolesWhereverTheyStand) {
  auto trio = boot_trio();
  std::vector<bootimage::Module_input> mods = {
      module(Module_kind::Other, "early", pattern(10, 1)), trio[0],
      module(static_cast<Module_kind>(5), "odd", pattern(20, 2)), trio[2], trio[1]};
  load(request(mods));
  Contributed_module_list none;
  q9util_q9mod_info *info = provider.construct_mbi(module_address, none);
  ASSERT_EQ(info->mods_count, 5u);
  q9util_q9mod_entry *e = entries(info);
  std::vector<std::pair<std::string, uint64_t>> got;
  for (unsigned k = 0; k < 5; ++k)
    got.emplace_back(cmdline(e[k]), e[k].flags);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, uint64_t>>{{"test_kernel -serial_esc", 1},
                                                                {"roottask config.txt", 3},
                                                                {"zorbin", 2},
                                                                {"early", 0},
                                                                {"odd", 5}}));
}

TEST_F(Mbi_test, CommandLinesArePaddedToEightBytes) {
  std::vector<bootimage::Module_input> mods = {
      module(Module_kind::Kernel, "kernel7", Fake::tiny_elf()),  // 7 + NUL: 8
      module(Module_kind::Other, "module08", pattern(5, 1)),     // 8 + NUL: 16
      module(Module_kind::Other, "m", pattern(5, 2))};
  load(request(mods));
  Contributed_module_list none;
  q9util_q9mod_entry *e = entries(provider.construct_mbi(module_address, none));
  EXPECT_EQ(e[1].cmdline - e[0].cmdline, 8u);
  EXPECT_EQ(e[2].cmdline - e[1].cmdline, 16u);
  // Nine bytes are read to include the NUL, which no longer fits the first eight and so costs
  // another eight.
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(e[1].cmdline), 9),
            std::string("module08\0", 9));
}

// 48 + 100 * 32 + 100 * 24 = 5648 bytes: two pages.
TEST_F(Mbi_test, HundredModulesTakeTwoPages) {
  std::vector<bootimage::Module_input> mods;
  for (int i = 0; i < 100; ++i) {
    char name[24];
    snprintf(name, sizeof name, "module-%013d", i);
    mods.push_back(module(Module_kind::Other, name, pattern(1 + i, i)));
  }
  // "module-" and 13 digits make 20 characters; with the NUL that is 21, padded to the 24 bytes
  // per string the sums rely on.
  ASSERT_EQ(mods[0].cmdline.size(), 20u);
  load(request(mods));
  Contributed_module_list none;
  q9util_q9mod_info *info = provider.construct_mbi(module_address, none);
  EXPECT_EQ(info->mods_count, 100u);
  const Region *block = nullptr;
  for (const Region &r : regions_list)
    if (std::string(r.name) == ".mbi_rt")
      block = &r;
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->size(), 0x2000u);
  // The last string starts at 48 + 3200 + 2376 = 5624, inside the second page, and ends at 5648.
  EXPECT_EQ(entries(info)[99].cmdline, reinterpret_cast<uint64_t>(info) + 48 + 3200 + 99 * 24);
}

// The trio needs only 144 + 24 + 8 + 24 = 200 bytes, but the message names a whole page. No
// "Moving up to" line precedes it: the block is allocated before modules are moved.
TEST_F(Mbi_test, NoRamForTheBlockStops) {
  place(request(boot_trio()));
  init_modules_infos();  // and no RAM at all
  Contributed_module_list none;
  EXPECT_THROW(provider.construct_mbi(module_address, none), Fake::Rebooted);
  EXPECT_EQ(output(), "fatal: could not allocate MBI memory: 4096 bytes\n\n" + reboot_prompt_text);
}

// An image without modules still gets a block for what the platform adds:
// there is nothing to move, and no search for a run of size 0.
TEST_F(Mbi_test, OnlyContributedModules) {
  load(request({}));
  Fake::Contributed_module fdt = contributed_fdt();
  Contributed_module_list list;
  list.push_front(&fdt);
  q9util_q9mod_info *info = provider.construct_mbi(module_address, list);
  ASSERT_EQ(info->mods_count, 1u);
  EXPECT_EQ(entries(info)[0].start, 0x7000000u);
  EXPECT_EQ(cmdline(entries(info)[0]), ".fdt");
  EXPECT_EQ(output(), "  Moving up to 0 modules behind 1100000\n");
}

// The count covers image and contributed modules together, so it is 0 only when both are absent;
// one contributed module is enough to pass.
TEST_F(Mbi_test, NoModuleAtAllFailsTheCountCheck) {
  load(request({}));
  Contributed_module_list none;
  EXPECT_THROW(provider.construct_mbi(module_address, none), Fake::Rebooted);
  std::string out = output();
  // rfind with position 0 matches only at the very start, making this a prefix check. What stands
  // between this path and the signature below, such as the line number, is left open.
  EXPECT_EQ(out.rfind("pkg/bootstrap/server/src/boot_modules:", 0), 0u) << out;
  EXPECT_NE(out.find(": virtual q9util_q9mod_info* Boot_modules_image_mode::construct_mbi(long "
                     "unsigned int, const Contributed_module_list&): Assertion `mod_count >= 1' "
                     "failed.\n"),
            std::string::npos)
      << out;
}

}  // namespace
