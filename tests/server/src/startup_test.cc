// Whole boots on the host: startup runs from the loader command line to the
// kernel entry in simulated RAM, and the tests check what the kernel would
// find.
#include "startup.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "boot_modules/header.h"
#include "boot_modules/image_mode.h"
#include "boot_modules/mbi.h"
#include "boot_modules/placement.h"
#include "bootimage/image_writer.h"
#include "bootimage/module_compression.h"
#include "build_info.h"
#include "decompress.h"
#include "fakes/elf_writer.h"
#include "fakes/fake_firmware.h"
#include "fakes/fake_image.h"
#include "fakes/fake_machine.h"
#include "fakes/image_requests.h"
#include "fakes/kernel_fixture.h"
#include "fakes/kernel_memory.h"
#include "fakes/loaded_image_env.h"
#include "kip.h"
#include "region.h"
#include "uefi/output.h"

namespace {

using Fake::Bytes;
using Fake::Elf_writer;
using Fake::program;
using Fake::program_writer;

constexpr uint64_t ram_base = 0x10000000;
constexpr uint64_t ram_size = 0x10000000;  // 256 MiB
constexpr uint64_t loader_base = 0x1f000000;
constexpr uint64_t zorbin_base = 0x10600000, roottask_base = 0x10800000;

// RAM that starts on a 4 KiB boundary below any 64 KiB or 2 MiB boundary.
const char *const odd_ram = "bootstrap -mem=0xfeff000@0x10101000";

using Fake::reboot_prompt_text;

// Each boot runs on a boot image built by the image tool's library, copied
// into simulated RAM where firmware would have loaded the loader.
class Boot_test : public ::testing::Test, public Fake::Loaded_image_env {
public:
  Boot_test() : Loaded_image_env({ram_base, ram_size, loader_base}) { reset(); }

  // Between the cases of one test: a fresh loader on a Cortex-A53 at EL1,
  // no modules, a fresh kernel fixture.
  void reset() {
    Loaded_image_env::reset();
    Fake::Machine::get().set_sysreg(Machine::Sysreg::Current_el, 0x4);
    Fake::Machine::get().set_sysreg(Machine::Sysreg::Midr_el1, 0x410fd034);
    modules.clear();
    kernel = Fake::Kernel_fixture();
    kernel.kips[0].strings = {"Tolvan test kernel", "abiver:3", "utest_opts=__________"};
  }

  // The module's name is the first word of its command line.
  bootimage::Module_input &add(const Bytes &data, Module_kind kind, const std::string &cmdline) {
    const size_t blank = cmdline.find(' ');
    modules.push_back(Fake::module(kind, cmdline.substr(0, blank), data,
                                   blank == std::string::npos ? "" : cmdline.substr(blank + 1)));
    return modules.back();
  }
  // The usual boot image: kernel, root pager, root task and one data module.
  void add_standard_modules() {
    add(kernel.build(), Module_kind::Kernel, kernel_cmdline);
    add(program(zorbin_base, 0x20), Module_kind::Zorbin, "zorbin");
    add(program(roottask_base, 0x40), Module_kind::Roottask, "roottask config.txt");
    add(Fake::pattern(0x1801, 0x60), Module_kind::Other, "boot-setup.txt");
  }

  // Builds the image with cmdline as the loader's command line, places it,
  // lets the entry path's module step find it, and runs the boot.
  void boot(const char *cmdline) {
    bootimage::Build_request request = Fake::request({modules.begin(), modules.end()}, cmdline);
    request.attribute_blocks_before_header = attribute_blocks_before_header;
    // Modules with a "compress" attribute are stored compressed, as the
    // image tool stores them.
    bootimage::compress_modules(request, nullptr);
    load(request);
    init_modules_infos();
    loader_image.assign(mem(loader_base), mem(loader_end()));
    startup(loader_command_line());
  }

  std::string out() const { return capture.lines(); }
  uint64_t loader_end() const {
    return Le::load(Fake::Image_state::get().info_block, Boot_image::Image_info::loader_end);
  }
  const uint8_t *mem(uint64_t a) const { return reinterpret_cast<const uint8_t *>(a); }
  uint64_t kip_addr(unsigned i = 0) const { return kernel.base + kernel.kip_offset(i); }
  uint64_t kip_word(uint64_t off, unsigned i = 0) const {
    return Le::load64(mem(kip_addr(i) + off));
  }
  const uint8_t *options(unsigned i = 0) const {
    return mem(kernel.base + kernel.options_offset() + 192 * i);
  }
  const q9util_q9mod_info *mbi() const { return kernel.loaded_mbi(); }
  const q9util_q9mod_entry &entry(unsigned i) const { return kernel.loaded_module(i); }
  // Whether a memory descriptor of the page at kip reserves addr with the
  // descriptor type (the low four bits of word 0).
  bool reserved_for_kernel(uint64_t kip, uint64_t addr, unsigned type) const {
    for (uint64_t d = kip + 0x400; d < kip + 0x1000 && Le::load64(mem(d)); d += 16)
      if ((Le::load64(mem(d)) & 0xf) == type && (Le::load64(mem(d)) & ~0x3ffull) <= addr &&
          addr <= Le::load64(mem(d + 8)))
        return true;
    return false;
  }

  Fake::Kernel_fixture kernel;
  std::deque<bootimage::Module_input> modules;
  Bytes loader_image;  // the loader's own bytes as startup begins
  bool attribute_blocks_before_header = false;
  std::string kernel_cmdline = "kernel.elf -kmemsize=8192 -nokmon -utest_opts=ab";
};

TEST_F(Boot_test, OneNodeBootsWithTheGoldenConsoleOutput) {
  add_standard_modules();
  boot("bootstrap -mem=256M@0x10000000 -modaddr 0x01100000");
  ASSERT_EQ(platform.booted.size(), 1u);
  EXPECT_EQ(platform.booted[0], kernel.base + kernel.entry_offset);
  EXPECT_EQ(out(), std::string("\nQ9 Bootstrapper\n  Build: ") + BOOT_BUILD_LINE + "\n" +
                       "  RAM: 0000000010000000 - 000000001fffffff: 262144kB\n"
                       "  Total RAM: 256MB\n"
                       "  Scanning kernel.elf\n"
                       "  Scanning zorbin\n"
                       "  Scanning roottask\n"
                       "  Moving up to 4 modules behind 1100000\n"
                       "  moving module 00 { 1f004000-1f0070e7 } -> { 10001000-100040e7 } [12520]\n"
                       "  moving module 01 { 1f008000-1f009307 } -> { 10005000-10006307 } [4872]\n"
                       "  moving module 02 { 1f00a000-1f00b307 } -> { 10007000-10008307 } [4872]\n"
                       "  moving module 03 { 1f00c000-1f00d800 } -> { 10009000-1000a800 } [6145]\n"
                       "  Loading kernel.elf\n"
                       "  found node 0 kernel info page (via ELF) at 0x10201000\n"
                       "  Loading zorbin\n"
                       "  Loading roottask\n"
                       "  found node 0 kernel options (via ELF) at 0x10202000\n"
                       "  Zorbin config    node: 0   ip:10600100\n"
                       "  Roottask config  node: 0   ip:10800100\n"
                       "Regions of list 'regions'\n"
                       "    [ 10000000,  10000fff] {     1000} Root   mbi_rt\n"
                       "    [ 10009000,  1000a800] {     1801} Root   Module\n"
                       "    [ 10200000,  10202fff] {     3000} Kern   kernel.elf\n"
                       "    [ 10600000,  10602fff] {     3000} Zorbin zorbin\n"
                       "    [ 10604000,  10604fff] {     1000} Zorbin zorbin\n"
                       "    [ 10800000,  10802fff] {     3000} Root   roottask\n"
                       "    [ 10804000,  10804fff] {     1000} Root   roottask\n"
                       "    [ 1f003148,  1f0034bc] {      375} Boot   modinfo\n"
                       "  Starting kernel kernel.elf at 10200080\n");
  EXPECT_EQ(platform.setup_memory_map_calls, 0u);
  ASSERT_EQ(platform.post_module_loads.size(), 1u);
  EXPECT_EQ(reinterpret_cast<uint64_t>(platform.post_module_loads[0]), kip_addr());
}

// The reset between the cases of a test leaves nothing of the boot before:
// a boot after one with other options (its own flags, console switched off,
// preset memory) shows and leaves for the kernel what it does as the first.
TEST_F(Boot_test, ABootAfterTheResetIsTheBootAsTheFirst) {
  struct Result {
    std::string console;
    Bytes kip, options;
  };
  auto usual_boot = [&] {
    reset();
    add_standard_modules();
    boot("bootstrap -mem=256M@0x10000000 -modaddr 0x01100000");
    return Result{out(), Bytes(mem(kip_addr()), mem(kip_addr() + 0x1000)),
                  Bytes(options(), options() + 192)};
  };
  const Result first = usual_boot();
  const std::string usual_cmdline = kernel_cmdline;
  reset();
  add_standard_modules();
  kernel_cmdline += " -serial_esc";
  boot("bootstrap -noserial -mem=256M@0x10000000 -presetmem=0x5a -modaddr 0x10400000");
  ASSERT_EQ(platform.booted.size(), 1u);
  kernel_cmdline = usual_cmdline;
  const Result again = usual_boot();
  ASSERT_EQ(platform.booted.size(), 1u);
  EXPECT_EQ(again.console, first.console);
  EXPECT_EQ(again.kip, first.kip);
  EXPECT_EQ(again.options, first.options);
}

TEST_F(Boot_test, TheKernelFindsWhatTheLoaderPrepared) {
  add_standard_modules();
  boot("bootstrap -mem=256M@0x10000000");

  // Loaded images: code, data and zero fill at the linked places.
  EXPECT_EQ(memcmp(mem(kernel.base), Fake::pattern(0x1000, 0x5a).data(), 0x1000), 0);
  for (auto [base, seed] :
       {std::pair<uint64_t, uint8_t>{zorbin_base, 0x20}, {roottask_base, 0x40}}) {
    EXPECT_EQ(memcmp(mem(base), Fake::pattern(0x1234, seed).data(), 0x1234), 0);
    EXPECT_EQ(memcmp(mem(base + 0x4000), Fake::pattern(0x20, seed + 1).data(), 0x20), 0);
    Bytes zeros(0x3000 - 0x1234, 0);
    EXPECT_EQ(memcmp(mem(base + 0x1234), zeros.data(), zeros.size()), 0);
  }

  // Kernel info page.
  EXPECT_EQ(kip_word(72), zorbin_base + 0x100);
  EXPECT_EQ(kip_word(136), roottask_base + 0x100);
  EXPECT_EQ(kip_word(0x1f8), 0x410fd034u);
  EXPECT_STREQ(reinterpret_cast<const char *>(mem(kip_addr() + 480)), "rpi");
  const uint64_t descriptors[][2] = {
      {0x10000000 | 0x1, 0x1fffffff},  // RAM
      {0x1000007e, 0x10000fff},        // .mbi_rt: Root, sub-type 7
      {0x1000907e, 0x1000abff},        // the data module, last byte 0x1000a800
      {0x10200002, 0x10202fff},        // kernel
      {0x10600103, 0x10602fff},        // root pager: flag set
      {0x10604103, 0x10604fff},       {0x1080017e, 0x10802fff},  // root task: flag and sub-type 7
      {0x1080417e, 0x10804fff},       {0, 0},                    // the loader itself gets none
  };
  for (unsigned i = 0; i < 9; ++i) {
    EXPECT_EQ(kip_word(0x400 + 16 * i), descriptors[i][0]) << i;
    EXPECT_EQ(kip_word(0x408 + 16 * i), descriptors[i][1]) << i;
  }
  const char *features = reinterpret_cast<const char *>(mem(kip_addr() + 0x300 + 19 + 9));
  EXPECT_STREQ(features, "utest_opts=ab________");

  // Kernel options page.
  EXPECT_EQ(Le::load32(options() + 8), 0x20000u | 0x20u);
  EXPECT_EQ(Le::load32(options() + 12), 8192u);
  EXPECT_EQ(Le::load64(options() + 0x2c), 0u);

  // Module information block: kernel, root pager, root task, then the rest.
  EXPECT_EQ(reinterpret_cast<uint64_t>(mbi()), 0x10000000u);
  ASSERT_EQ(mbi()->mods_count, 4u);
  const uint64_t kinds[] = {1, 2, 3, 0};
  for (unsigned i = 0; i < 4; ++i)
    EXPECT_EQ(entry(i).flags, kinds[i]);
  EXPECT_STREQ(reinterpret_cast<const char *>(entry(0).cmdline), kernel_cmdline.c_str());
  EXPECT_EQ(entry(3).start, 0x10009000u);
  EXPECT_EQ(entry(3).end, 0x10009000u + 0x1801);
  EXPECT_EQ(memcmp(mem(entry(3).start), Fake::pattern(0x1801, 0x60).data(), 0x1801), 0);
}

TEST_F(Boot_test, RelocatedKernelIsAlignedTo2MibAndItsRecordsMoveWithIt) {
  kernel.base = 0x00400000;  // not in RAM
  kernel.dynamic = true;
  kernel.align = 0x1000;
  add_standard_modules();
  boot(odd_ram);
  uint64_t moved = 0x10200000;
  uint64_t offset = moved - 0x00400000;
  EXPECT_NE(out().find("  Loading kernel.elf (offset +0xfe00000)\n"), std::string::npos) << out();
  EXPECT_NE(out().find("  found node 0 kernel info page (via ELF) at 0x10201000\n"),
            std::string::npos);
  ASSERT_EQ(platform.booted.size(), 1u);
  EXPECT_EQ(platform.booted[0], 0x00400080 + offset);
  EXPECT_EQ(Le::load64(mem(moved + 0x1000 + 72)), zorbin_base + 0x100);
  EXPECT_EQ(Le::load32(mem(moved + 0x2000 + 8)), 0x20020u);
}

TEST_F(Boot_test, RootTaskLinkedBelowRamMovesUpAtPageAlignment) {
  add(kernel.build(), Module_kind::Kernel, kernel_cmdline);
  add(program(zorbin_base, 0x20), Module_kind::Zorbin, "zorbin");
  Bytes roottask = Elf_writer()
                       .entry(0x00500100)
                       .load(0x00500000, Fake::pattern(0x1234, 0x40), 0x3000)
                       .header(Fake::pt_dynamic, 0x00500800, 0x10)
                       .build();
  add(roottask, Module_kind::Roottask, "roottask");
  boot(odd_ram);
  // The lowest free 4 KiB page when the images are reserved.
  EXPECT_NE(out().find("  Loading roottask (offset +0xfc01000)\n"), std::string::npos) << out();
  EXPECT_EQ(kip_word(136), 0x10101100u);
  EXPECT_EQ(memcmp(mem(0x10101000), Fake::pattern(0x1234, 0x40).data(), 0x1234), 0);
}

TEST_F(Boot_test, RootPagerWithRelocAttributeMovesDown) {
  add(kernel.build(), Module_kind::Kernel, kernel_cmdline);
  Bytes zorbin = Elf_writer()
                     .entry(0x1c000100)
                     .load(0x1c000000, Fake::pattern(0x100, 0x20), 0x1000, 0x10000)
                     .header(Fake::pt_dynamic, 0x1c000800, 0x10)
                     .build();
  add(zorbin, Module_kind::Zorbin, "zorbin").attributes = {{"reloc", "y"}};
  add(program(roottask_base, 0x40), Module_kind::Roottask, "roottask");
  boot(odd_ram);
  // Its own 64 KiB alignment: the first 64 KiB boundary in RAM.
  EXPECT_NE(out().find("  Loading zorbin (offset -0xbef0000)\n"), std::string::npos) << out();
  EXPECT_EQ(kip_word(72), 0x10110100u);
}

TEST_F(Boot_test, NonRelocatableImageAtATakenPlaceStops) {
  add(kernel.build(), Module_kind::Kernel, kernel_cmdline);
  add(program(loader_base, 0x20), Module_kind::Zorbin, "zorbin");  // on top of the loader
  EXPECT_THROW(boot("bootstrap -mem=256M@0x10000000"), Fake::Rebooted);
  EXPECT_NE(out().find("  overlaps with:         \t    [ 1f000000,  1f0023ff] {     2400} Boot   "
                       "bootstrap\n"),
            std::string::npos)
      << out();
  EXPECT_NE(out().find("region overlap\n" + reboot_prompt_text), std::string::npos);
  EXPECT_TRUE(platform.booted.empty());
}

// Attribute blocks that another writer put below the header lie in memory
// that nothing reserves: here the root pager's segment, loaded in phase 2,
// covers the first root task's block. Which root task serves the node was
// decided before, and stays decided.
TEST_F(Boot_test, AttributeBlocksBeforeTheHeaderAreReadBeforeAnythingIsLoadedOverThem) {
  const uint64_t blocks_page = loader_base + 0x3000;  // the synthetic template's module area
  add(kernel.build(), Module_kind::Kernel, kernel_cmdline);
  add(Elf_writer().entry(blocks_page).load(blocks_page, Fake::pattern(0x1000, 0x20)).build(),
      Module_kind::Zorbin, "zorbin");
  // Its block fills the module area's first page, so the header and
  // everything the loader reserves from it on lie above.
  std::vector<uint8_t> block = {0x80, 5, 1, 'n', 'o', 'd', 'e', 's', '1'};
  for (int i = 0; i < 20; ++i) {
    const uint8_t pad[] = {0x80, 3, 250, 'p', 'a', 'd'};
    block.insert(block.end(), pad, pad + sizeof pad);
    block.insert(block.end(), 250, 'x');
  }
  block.push_back(0);
  add(program(roottask_base + 0x100000, 0x50), Module_kind::Roottask, "roottask-b").raw_attributes =
      block;
  add(program(roottask_base, 0x40), Module_kind::Roottask, "roottask").attributes = {
      {"nodes", "0"}};
  attribute_blocks_before_header = true;
  boot("bootstrap -mem=256M@0x10000000");
  ASSERT_GE(Fake::Image_state::get().base + built.header_address, blocks_page + 0x1000);

  EXPECT_NE(out().find("  Scanning roottask\n"), std::string::npos) << out();
  EXPECT_NE(out().find("  Loading zorbin\n  Loading roottask\n"), std::string::npos) << out();
  EXPECT_EQ(out().find("roottask-b"), std::string::npos) << out();
  ASSERT_EQ(platform.booted.size(), 1u);
  EXPECT_EQ(kip_word(136), roottask_base + 0x100);
  EXPECT_EQ(memcmp(mem(blocks_page), Fake::pattern(0x1000, 0x20).data(), 0x1000), 0)
      << "the root pager was loaded over the block";
}

TEST_F(Boot_test, SecondNodeWithoutRootTaskIsWarnedAboutAndTheKernelStillStarts) {
  platform.nodes = 3;  // the kernel has pages for nodes 0 and 1 only
  kernel.kips = {kernel.kips[0], Fake::Kip_fields{}};
  kernel.kips[1].node = 1;
  kernel.kips[1].strings = {"node one version", "utest_opts=______"};
  kernel.options = {Fake::options_record(0), Fake::options_record(1)};
  add(kernel.build(), Module_kind::Kernel, kernel_cmdline);
  // One relocatable root pager for every node: node 1's copy is shifted.
  add(program(zorbin_base, 0x20, true), Module_kind::Zorbin, "zorbin");
  add(program(roottask_base, 0x40), Module_kind::Roottask, "roottask").attributes = {
      {"nodes", "0"}};
  boot("bootstrap -mem=256M@0x10000000");

  EXPECT_NE(out().find("  found node 1 kernel info page (via ELF) at 0x10202000\n"
                       "  Loading zorbin (offset -0x600000)\n"
                       "  WARNING: No roottask module for node 1 -- setup might not boot!\n"
                       "  found node 1 kernel options (via ELF) at 0x102030c0\n"
                       "  Zorbin config    node: 1   ip:10000100\n"
                       "  Roottask config  node: 1   ip:00000000\n"),
            std::string::npos)
      << out();
  EXPECT_EQ(out().find("node 2"), std::string::npos) << "a node without page is skipped";
  ASSERT_EQ(platform.booted.size(), 1u);
  // Node 0 complete; node 1 has the first node's version strings and no root task.
  EXPECT_EQ(kip_word(136, 0), roottask_base + 0x100);
  EXPECT_EQ(kip_word(136, 1), 0u);
  EXPECT_EQ(kip_word(72, 0), zorbin_base + 0x100);
  EXPECT_EQ(kip_word(72, 1), 0x10000100u);
  EXPECT_EQ(memcmp(mem(0x10000000), Fake::pattern(0x1234, 0x20).data(), 0x1234), 0);
  EXPECT_STREQ(reinterpret_cast<const char *>(mem(kip_addr(1) + 0x300)), "Tolvan test kernel");
  EXPECT_STREQ(reinterpret_cast<const char *>(mem(kip_addr(1) + 0x300 + 28)),
               "utest_opts=ab________");
  EXPECT_EQ(kip_word(0x400, 1), kip_word(0x400, 0));
  EXPECT_EQ(Le::load32(options(1) + 8), 0x20020u);
  EXPECT_EQ(platform.post_module_loads.size(), 2u);
}

TEST_F(Boot_test, PresetFillsExactlyTheFreeGaps) {
  add_standard_modules();
  boot("bootstrap -mem=256M@0x10000000 -presetmem=0xAB");
  const char *lines =
      "Presetting memory         10001000 -         10008fff to '0xab'\n"
      "Presetting memory         1000a801 -         101fffff to '0xab'\n"
      "Presetting memory         10203000 -         105fffff to '0xab'\n"
      "Presetting memory         10603000 -         10603fff to '0xab'\n"
      "Presetting memory         10605000 -         107fffff to '0xab'\n"
      "Presetting memory         10803000 -         10803fff to '0xab'\n"
      "Presetting memory         10805000 -         1effffff to '0xab'\n"
      "Presetting memory         1f002400 -         1f003147 to '0xab'\n"
      "Presetting memory         1f0034b9 -         1fffffff to '0xab'\n"
      "Regions of list 'regions'\n";
  EXPECT_NE(out().find(lines), std::string::npos) << out();
  EXPECT_EQ(*mem(0x10001000), 0xab);
  EXPECT_EQ(*mem(0x1000a801), 0xab);
  EXPECT_EQ(*mem(0x1effffff), 0xab);
  EXPECT_EQ(*mem(0x1fffffff), 0xab);
  EXPECT_EQ(memcmp(mem(loader_base), loader_image.data(), loader_image.size()), 0)
      << "the loader's own memory is kept";
  EXPECT_EQ(*mem(0x1000a800), Fake::pattern(0x1801, 0x60)[0x1800]) << "module bytes kept";
  EXPECT_EQ(memcmp(mem(roottask_base), Fake::pattern(0x1234, 0x40).data(), 0x1234), 0);
}

// The preset leaves the stack the loader runs on as it is, and only that:
// the firmware's range that holds the stack pointer, or without one a
// bounded range around it; free RAM above it is preset like any other.
TEST_F(Boot_test, PresetSparesTheStackItRunsOn) {
  struct Case {
    const char *what;
    uint64_t used_first, used_pages;  // a used range of the firmware's map; 0: no map
    uint64_t kept_first, kept_last;   // the stack, as the preset leaves it
  } cases[] = {
      {"no map: 128 KiB on either side of its page", 0, 0, 0x1e7df000, 0x1e81ffff},
      {"the firmware's range that holds it", 0x1e700000, 0x200, 0x1e700000, 0x1e8fffff},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    std::optional<Fake::Firmware_scope> fw;
    if (c.used_pages) {
      fw.emplace();
      fw->firmware.add_memory(EfiConventionalMemory, ram_base, ram_size / 0x1000);
      fw->firmware.add_memory(EfiBootServicesData, c.used_first, c.used_pages);
    }
    add_standard_modules();
    Fake::Machine::get().stack_pointer = 0x1e7ffe30;
    boot("bootstrap -mem=256M@0x10000000 -presetmem=0xAB");
    char around[200];
    snprintf(around, sizeof around,
             "Presetting memory         10805000 - %16llx to '0xab'\n"
             "Presetting memory %16llx -         1effffff to '0xab'\n",
             static_cast<unsigned long long>(c.kept_first - 1),
             static_cast<unsigned long long>(c.kept_last + 1));
    EXPECT_NE(out().find(around), std::string::npos) << out();
    EXPECT_EQ(out().find("Not presetting"), std::string::npos) << out();
    EXPECT_EQ(*mem(c.kept_first - 1), 0xab);
    EXPECT_EQ(*mem(c.kept_first), 0) << "the stack's memory is kept";
    EXPECT_EQ(*mem(c.kept_last), 0) << "the stack's memory is kept";
    EXPECT_EQ(*mem(c.kept_last + 1), 0xab) << "free RAM above the stack is preset";
    EXPECT_EQ(memcmp(mem(loader_base), loader_image.data(), loader_image.size()), 0);
    ram.fill(0x1e700000, 0, 0x200000);
  }
}

// What the firmware still uses, and the stack the loader runs on, are taken
// before anything is placed: a collision stops the boot with the lists'
// reports instead of writing over them.
TEST_F(Boot_test, FirmwareMemoryAndTheStackAreNeverPlacedOver) {
  struct Case {
    const char *what;
    uint64_t first, pages;   // one range of the firmware's map
    uint64_t stack_pointer;  // 0: the host's stack, outside RAM
    const char *cmdline;
    std::vector<std::string> lines;
  } cases[] = {
      {"a kernel segment over firmware memory",
       0x10201000,
       1,
       0,
       "-mem=256M@0x10000000",
       {"  New region for list regions:\t    [ 10200000,  10202fff] {     3000} Kern   kernel.elf\n"
        "  overlaps with:         \t    [ 10201000,  10201fff] {     1000} Boot   firmware\n",
        "region overlap\n" + reboot_prompt_text}},
      {"modules into firmware memory",
       0x1f800000,
       0x800,
       0,
       "-mem=256M@0x10000000 -modaddr 0x1f800000",
       {"fatal: could not find free RAM region for modules\n",
        "    [ 1f800000,  1fffffff] {   800000} Boot   firmware\n" + reboot_prompt_text}},
      {"modules onto the loader's stack",
       0x1f800000,
       0x800,
       0x1f900010,
       "-mem=256M@0x10000000 -modaddr 0x1f8e0000",
       {"fatal: could not find free RAM region for modules\n",
        "    [ 1f800000,  1fffffff] {   800000} Boot   stack\n" + reboot_prompt_text}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    Fake::Firmware_scope fw;
    fw.firmware.add_memory(EfiConventionalMemory, ram_base, ram_size / 0x1000);
    if (c.pages)
      fw.firmware.add_memory(EfiBootServicesData, c.first, c.pages);
    Fake::Machine::get().stack_pointer = c.stack_pointer;
    add_standard_modules();
    EXPECT_THROW(boot(c.cmdline), Fake::Rebooted);
    for (const std::string &line : c.lines)
      EXPECT_NE(out().find(line), std::string::npos) << line << "in:\n" << out();
    EXPECT_EQ(out().find("  moving module"), std::string::npos) << out();
    EXPECT_TRUE(platform.booted.empty());
  }
}

// Placement goes around the firmware's memory, the preset leaves it alone,
// and the kernel's memory map is the same as without it.
TEST_F(Boot_test, BootGoesAroundFirmwareMemoryAndTheKernelIsNotToldOfIt) {
  Fake::Firmware_scope fw;
  fw.firmware.add_memory(EfiRuntimeServicesData, 0x10000000, 0x10);
  fw.firmware.add_memory(EfiConventionalMemory, 0x10010000, (ram_size - 0x10000) / 0x1000);
  ram.fill(0x10000000, 0x5a, 0x10000);
  add_standard_modules();
  boot("bootstrap -mem=256M@0x10000000 -presetmem=0xab");
  ASSERT_EQ(platform.booted.size(), 1u) << out();

  EXPECT_EQ(reinterpret_cast<uint64_t>(mbi()), 0x10010000u) << "above the firmware's memory";
  EXPECT_EQ(entry(3).start, 0x10019000u);
  EXPECT_NE(out().find("Presetting memory         10011000 -         10018fff to '0xab'\n"),
            std::string::npos)
      << out();
  for (uint64_t a = 0x10000000; a < 0x10010000; a += 0x800)
    ASSERT_EQ(*mem(a), 0x5a) << std::hex << a << ": written over";
  const std::string last_dump = out().substr(out().rfind("Regions of list 'regions'"));
  EXPECT_EQ(last_dump.find("firmware"), std::string::npos) << last_dump;
  EXPECT_EQ(kip_word(0x400), 0x10000000u | 0x1) << "RAM from its first byte";
  EXPECT_EQ(kip_word(0x410), 0x1001007eu) << "then the block: no descriptor for the firmware";
}

// Before the kernel's first instruction, everything the loader wrote for it
// (segments, moved modules, the module information block, the kernel info
// and options pages, the preset gaps) has been cleaned from the data cache
// and the instruction caches invalidated.
TEST_F(Boot_test, EverythingWrittenForTheKernelIsCleanedBeforeItsEntry) {
  struct Entered {};
  add_standard_modules();
  platform.enter_kernel = true;
  Fake::Machine::get().entry_handler = [](uint64_t) { throw Entered{}; };
  EXPECT_THROW(boot("bootstrap -mem=256M@0x10000000 -presetmem=0x11"), Entered);

  using Fake::Event;
  const std::vector<Event> &ev = Fake::Machine::get().events;
  ASSERT_GE(ev.size(), 5u);
  const size_t n = ev.size();
  const Event::Kind tail[] = {Event::Dsb_sy, Event::Ic_invalidate_all, Event::Dsb_sy, Event::Isb,
                              Event::Entry};
  for (unsigned i = 0; i < 5; ++i)
    EXPECT_EQ(ev[n - 5 + i].kind, tail[i]) << i;
  EXPECT_EQ(ev[n - 1].addr, kernel.base + kernel.entry_offset);

  // The cleans come right before the tail, in ascending order, 64-byte lines.
  size_t first_clean = n - 5;
  while (first_clean > 0 && ev[first_clean - 1].kind == Event::Dc_clean_range)
    --first_clean;
  ASSERT_LT(first_clean, n - 5) << "no range cleaned";
  for (size_t i = first_clean; i < n - 5; ++i) {
    EXPECT_EQ(ev[i].value, 64u);
    if (i > first_clean) {
      EXPECT_GT(ev[i].addr, ev[i - 1].last);
    }
  }
  auto cleaned = [&](uint64_t first, uint64_t last) {
    for (size_t i = first_clean; i < n - 5; ++i)
      if (ev[i].addr <= first && last <= ev[i].last)
        return true;
    return false;
  };
  for (Region &r : regions_list)
    if (r.type == Region::Kern || r.type == Region::Zorbin || r.type == Region::Root) {
      EXPECT_TRUE(cleaned(r.begin(), r.end())) << std::hex << r.begin() << "-" << r.end();
    }
  EXPECT_TRUE(cleaned(kip_addr(), kip_addr() + 0xfff));
  const uint64_t opts = reinterpret_cast<uint64_t>(options());
  EXPECT_TRUE(cleaned(opts, opts + 191));
  unsigned presets = 0;
  for (size_t at = out().find("Presetting memory "); at != std::string::npos;
       at = out().find("Presetting memory ", at + 1), ++presets) {
    unsigned long long first, last;
    ASSERT_EQ(sscanf(out().c_str() + at, "Presetting memory %llx - %llx", &first, &last), 2);
    EXPECT_TRUE(cleaned(first, last)) << std::hex << first << "-" << last;
  }
  EXPECT_GT(presets, 2u);
}

// The image tool compresses, the loader unpacks: the kernel finds the same
// programs loaded and the same module bytes, wherever compressed modules sit
// among plain ones, and every unpacked range is cleaned before its entry.
TEST_F(Boot_test, CompressedModulesArriveAsTheKernelWouldSeeThemPlain) {
  struct Case {
    const char *what;
    const char *algorithm;
    unsigned compressed;  // bit i: module i of the standard four
    const char *cmdline = "bootstrap -mem=256M@0x10000000 -modaddr 0x01100000";
    const char *shown = "";  // a text the console must show
  };
  const Case cases[] = {
      {"all zstd", "zstd", 0xf},
      {"all lz4", "lz4", 0xf},
      {"kernel only", "zstd", 0x1},
      {"root pager only", "lz4", 0x2},
      {"root task only", "zstd", 0x4},
      {"data module only", "lz4", 0x8},
      {"programs, plain data", "zstd", 0x7},
      // The kernel is unpacked right where it is linked to be loaded: its
      // unpacked bytes move into the run before its segments are copied.
      {"kernel unpacked over its own load target", "zstd", 0x1,
       "bootstrap -mem=256M@0x10000000 -modaddr 0x10200000", "-> { 10200000-"},
  };
  struct Entered {};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    add_standard_modules();
    std::vector<Bytes> originals;
    for (unsigned i = 0; i < modules.size(); ++i) {
      originals.push_back(modules[i].data);
      if (c.compressed >> i & 1)
        modules[i].attributes.push_back({"compress", c.algorithm});
    }
    platform.enter_kernel = true;
    Fake::Machine::get().events.clear();
    Fake::Machine::get().entry_handler = [](uint64_t) { throw Entered{}; };
    EXPECT_THROW(boot(c.cmdline), Entered);

    std::string o = out();
    EXPECT_NE(o.find(c.shown), std::string::npos) << o;
    for (unsigned i = 0; i < modules.size(); ++i)
      EXPECT_EQ(o.find("unpacking module 0" + std::to_string(i)) != std::string::npos,
                bool(c.compressed >> i & 1))
          << i << "\n"
          << o;
    EXPECT_NE(o.find("  Zorbin config    node: 0   ip:10600100\n"), std::string::npos) << o;
    EXPECT_NE(o.find("  Roottask config  node: 0   ip:10800100\n"), std::string::npos) << o;
    EXPECT_EQ(memcmp(mem(zorbin_base), Fake::pattern(0x1234, 0x20).data(), 0x1234), 0);
    EXPECT_EQ(memcmp(mem(roottask_base), Fake::pattern(0x1234, 0x40).data(), 0x1234), 0);
    ASSERT_EQ(mbi()->mods_count, 4u);
    const auto &ev = Fake::Machine::get().events;
    for (unsigned i = 0; i < 4; ++i) {
      const q9util_q9mod_entry &e = entry(i);
      ASSERT_EQ(e.end - e.start, originals[i].size()) << i;
      EXPECT_EQ(memcmp(mem(e.start), originals[i].data(), originals[i].size()), 0) << i;
      EXPECT_EQ(e.start % 0x1000, 0u) << i;
      bool cleaned = false;
      for (const Fake::Event &x : ev)
        cleaned |=
            x.kind == Fake::Event::Dc_clean_range && x.addr <= e.start && e.end - 1 <= x.last;
      EXPECT_TRUE(cleaned) << i;
    }
    // One run, page after page, in the order of the modules' sources (an
    // unpacked program's source is where it was unpacked).
    std::vector<std::pair<uint64_t, uint64_t>> run;
    for (unsigned i = 0; i < 4; ++i)
      run.push_back({entry(i).start, entry(i).end});
    std::sort(run.begin(), run.end());
    for (unsigned i = 1; i < 4; ++i)
      EXPECT_EQ(run[i].first, Page::round_up(run[i - 1].second)) << i;
  }
}

// A compressed module the loader cannot unpack into exactly its announced
// size stops the boot with the message and the prompt, before anything is
// loaded and with nothing written behind its reserved pages.
TEST_F(Boot_test, CorruptCompressedModulesStopTheBoot) {
  struct Case {
    const char *what;
    Compression algorithm;
    std::function<void(bootimage::Module_input &)> spoil;
    const char *reason;
  };
  auto stored = [](Compression a, const Bytes &data) {
    bootimage::Compression_choice c{true, a, 3};
    return bootimage::compress_bytes(data.data(), data.size(), c);
  };
  const Bytes data = Fake::pattern(0x5801, 0x60);
  const Case cases[] = {
      {"zstd truncated", Compression::Zstd, [](auto &m) { m.data.resize(m.data.size() - 9); },
       "not valid compressed data"},
      {"lz4 truncated", Compression::Lz4, [](auto &m) { m.data.resize(m.data.size() / 2); },
       "not valid compressed data"},
      {"zstd byte flipped", Compression::Zstd, [](auto &m) { m.data[m.data.size() / 2] ^= 0x40; },
       "not valid compressed data"},
      {"zstd announced too small", Compression::Zstd, [](auto &m) { m.packed->size -= 1; },
       "more output than announced"},
      {"zstd announced too large", Compression::Zstd, [](auto &m) { m.packed->size += 0x1000; },
       "less output than announced"},
      {"lz4 announced too small", Compression::Lz4, [](auto &m) { m.packed->size -= 1; },
       "not valid compressed data"},
      {"lz4 announced too large", Compression::Lz4, [](auto &m) { m.packed->size += 1; },
       "less output than announced"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    add_standard_modules();
    bootimage::Module_input &m = modules[3];
    m.data = stored(c.algorithm, data);
    m.packed = bootimage::Module_input::Packed{data.size(), std::string(32, '0')};
    m.attributes.push_back({"compress", compression_name(c.algorithm)});
    c.spoil(m);
    // Marks behind the run: the data module's pages end where they begin.
    const uint64_t run_end = 0x10001000 + 0x4000 + 0x2000 + 0x2000 + Page::round_up(m.packed->size);
    memset(ram.ptr(run_end), 0x5a, 0x10000);
    EXPECT_THROW(boot("bootstrap -mem=256M@0x10000000 -modaddr 0x01100000"), Fake::Rebooted);
    std::string o = out();
    EXPECT_NE(o.find(std::string("Module 3 'boot-setup.txt': compressed data is corrupt (") +
                     c.reason + ")\n" + reboot_prompt_text),
              std::string::npos)
        << o;
    EXPECT_EQ(o.find("Loading"), std::string::npos);
    for (uint64_t a = run_end; a < run_end + 0x10000; ++a)
      ASSERT_EQ(*mem(a), 0x5a) << std::hex << a;
  }
}

TEST_F(Boot_test, MaxmemBoundsTheRamList) {
  // The number is decimal: a leading 0 does not make it octal.
  for (const char *cmdline : {"bootstrap -mem=256M@0x10000000 -maxmem=128",
                              "bootstrap -mem=256M@0x10000000 -maxmem=0128"}) {
    SCOPED_TRACE(cmdline);
    reset();
    add_standard_modules();
    boot(cmdline);
    EXPECT_NE(out().find("  Limiting 'RAM' region   [ 10000000,  1fffffff] { 10000000} to   "
                         "[ 10000000,  17ffffff] {  8000000} due to 128 MB size limit\n"
                         "  RAM: 0000000010000000 - 0000000017ffffff: 131072kB\n"
                         "  Total RAM: 128MB\n"),
              std::string::npos)
        << out();
    EXPECT_EQ(kip_word(0x408), 0x17ffffffu);
  }

  // The largest bound whose size in bytes fits 64 bits limits nothing here;
  // a larger one lies beyond all RAM there can be: no bound, with a warning.
  struct Case {
    const char *cmdline;
    const char *warning;  // null: none
  } unbounded[] = {
      {"bootstrap -mem=256M@0x10000000 -maxmem=17592186044415", nullptr},
      {"bootstrap -mem=256M@0x10000000 -maxmem=17592186044416",
       "  WARNING: ignoring '-maxmem=17592186044416': the size in bytes does not fit 64 bits, RAM "
       "is not bounded\n"
       "  RAM: 0000000010000000 - 000000001fffffff: 262144kB\n"},
      {"bootstrap -mem=256M@0x10000000 -maxmem=99999999999999999999999",
       "  WARNING: ignoring '-maxmem=99999999999999999999999': the size in bytes does not fit 64 "
       "bits, RAM is not bounded\n"},
  };
  for (const Case &c : unbounded) {
    SCOPED_TRACE(c.cmdline);
    reset();
    add_standard_modules();
    boot(c.cmdline);
    EXPECT_EQ(out().find("Limiting"), std::string::npos) << out();
    EXPECT_EQ(out().find("WARNING: ignoring '-maxmem=") != std::string::npos, c.warning != nullptr)
        << out();
    if (c.warning) {
      EXPECT_NE(out().find(c.warning), std::string::npos) << out();
    }
    EXPECT_EQ(kip_word(0x408), 0x1fffffffu);
    EXPECT_EQ(platform.booted.size(), 1u);
  }
}

TEST_F(Boot_test, MemOptionsAddRamOrLeaveItToThePlatform) {
  struct Case {
    const char *cmdline;
    bool platform_ram;
    const char *ram_lines;
  } cases[] = {
      {"bootstrap -mem=128M@0x10000000 -mem=128M@0x18000000", false,
       "  RAM: 0000000010000000 - 0000000017ffffff: 131072kB\n"
       "  RAM: 0000000018000000 - 000000001fffffff: 131072kB\n"
       "  Total RAM: 256MB\n"},
      {"-mem=262144K@268435456", false, "  RAM: 0000000010000000 - 000000001fffffff: 262144kB\n"},
      {"bootstrap -mem=256M", true, "  RAM: 0000000010000000 - 000000001fffffff: 262144kB\n"},
      {"bootstrap -mem=1g@0x10000000", true, nullptr},
      {"bootstrap -mem=0@0x10000000", true, nullptr},
      {"bootstrap -mem=0x10000000@0xfffffffffffffffffff", true,
       "  WARNING: ignoring '-mem=0x10000000@0xfffffffffffffffffff': a number does not fit 64 "
       "bits\n"},
      {"bootstrap -mem=0x400000001G@0x10000000", true,
       "  WARNING: ignoring '-mem=0x400000001G@0x10000000': a number does not fit 64 bits\n"},
      {"bootstrap x-mem=256M@0x10000000", true, nullptr},
      {"bootstrap -mem=256m@0x10000000 -mem=256M@0x10000000", false, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.cmdline);
    reset();
    add_standard_modules();
    platform.on_setup_memory_map = [] {
      ram_list.add(Region::start_size(ram_base, ram_size, ".ram", Region::Ram));
    };
    boot(c.cmdline);
    EXPECT_EQ(platform.setup_memory_map_calls, c.platform_ram ? 1u : 0u);
    if (c.ram_lines) {
      EXPECT_NE(out().find(c.ram_lines), std::string::npos) << out();
    }
    EXPECT_EQ(platform.booted.size(), 1u);
  }
}

// A "-mem=" range must be memory in the firmware's map (any type but device
// registers, in any order of the map); the first part that is not is named
// and the boot stops before anything is placed.
TEST_F(Boot_test, MemRangesTheFirmwareDoesNotShowAsMemoryAreRefused) {
  struct Map_range {
    uint32_t type;
    uint64_t first, pages;
  };
  // clang-format off
  const std::vector<Map_range> board = {  // the upper half first, as a map may list it
      {EfiConventionalMemory, 0x18000000, 0x8000},
      {EfiBootServicesData, 0x10000000, 0x10},
      {EfiConventionalMemory, 0x10010000, 0x7ff0},
      {EfiMemoryMappedIO, 0x3f000000, 0x1000}};
  struct Case {
    const char *what;
    const char *cmdline;
    const char *refusal;  // null: boots
  } cases[] = {
      {"exactly the map's memory", "-mem=256M@0x10000000", nullptr},
      {"parts of it", "-mem=128M@0x10000000 -mem=64M@0x1c000000", nullptr},
      {"past its end", "-mem=256M@0x10000000 -mem=64M@0x20000000",
       "Bogus '-mem=64M@0x20000000' parameter: the firmware's memory map shows no memory at "
       "20000000 - 23ffffff\n"},
      {"reaching over its end", "-mem=257M@0x10000000",
       "Bogus '-mem=257M@0x10000000' parameter: the firmware's memory map shows no memory at "
       "20000000 - 200fffff\n"},
      {"starting below it, up to its start", "-mem=512M@0x0",
       "Bogus '-mem=512M@0x0' parameter: the firmware's memory map shows no memory at "
       "0 - fffffff\n"},
      {"device registers", "-mem=16M@0x3f000000",
       "Bogus '-mem=16M@0x3f000000' parameter: the firmware's memory map shows no memory at "
       "3f000000 - 3fffffff\n"},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    Fake::Firmware_scope fw;
    for (const Map_range &r : board)
      fw.firmware.add_memory(r.type, r.first, r.pages);
    add_standard_modules();
    if (!c.refusal) {
      EXPECT_NO_THROW(boot(c.cmdline)) << out();
      EXPECT_EQ(platform.booted.size(), 1u) << out();
      continue;
    }
    EXPECT_THROW(boot(c.cmdline), Fake::Rebooted);
    EXPECT_NE(out().find(std::string(c.refusal) + reboot_prompt_text), std::string::npos) << out();
    EXPECT_EQ(out().find("  RAM:"), std::string::npos) << "refused before the RAM is listed";
    EXPECT_TRUE(platform.booted.empty());
  }
}

// What is written for the kernel info page stays inside the Kip segment when
// the kernel has one, and never lands on the options record the loader
// fills: a page without room for its descriptors stops the boot, the
// options record as the loader left it.
TEST_F(Boot_test, InfoPageDescriptorsStayOffTheOptionsRecord) {
  constexpr uint64_t kip_at = 0x1000;  // in the kernel's load segment
  struct Case {
    const char *what;
    uint64_t kip_segment;     // 0: none, the page found by its magic
    uint64_t options_offset;  // from the page
    uint32_t descriptors;     // offset in the page
    const char *stop;         // null: boots
  } cases[] = {
      {"a short Kip segment right before the options segment", 760, 760, 760,
       " has 760 bytes in the loaded kernel, 7 memory descriptors from offset 760 need 872"},
      {"options inside the page, descriptors before them", 0, 0x800, 0x400, nullptr},
      {"options inside the page, descriptors running into them", 0, 0x800, 0x7a0,
       " has 2048 bytes in the loaded kernel, 7 memory descriptors from offset 1952 need 2064"},
      {"a Kip segment of a whole page, options on the next", 0x1000, 0x1000, 0x400, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    Fake::Kip_fields fields;
    fields.strings = {"T", "x"};  // in a gap of the fixed part
    fields.area_units = 0x29;
    fields.mem_desc_offset = c.descriptors;
    Bytes data = Fake::pattern(0x1000, 0x5a);
    Bytes page = Fake::kip_page(fields);
    data.insert(data.end(), page.begin(), page.end());
    data.resize(0x3000, 0);
    Bytes record = Fake::options_record(0);
    std::copy(record.begin(), record.end(), data.begin() + kip_at + c.options_offset);
    Elf_writer w;
    w.entry(kernel.base + kernel.entry_offset).load(kernel.base, data);
    if (c.kip_segment)
      w.header(Fake::pt_kip, kernel.base + kip_at, c.kip_segment);
    w.header(Fake::pt_kernel_options, kernel.base + kip_at + c.options_offset, 192);
    add(w.build(), Module_kind::Kernel, kernel_cmdline);
    add(program(zorbin_base, 0x20), Module_kind::Zorbin, "zorbin");
    add(program(roottask_base, 0x40), Module_kind::Roottask, "roottask config.txt");
    const uint8_t *options_record = mem(kernel.base + kip_at + c.options_offset);
    if (!c.stop) {
      EXPECT_NO_THROW(boot("bootstrap -mem=256M@0x10000000")) << out();
      EXPECT_EQ(platform.booted.size(), 1u);
      EXPECT_EQ(Le::load32(options_record), 0x51394B43u);
      continue;
    }
    EXPECT_THROW(boot("bootstrap -mem=256M@0x10000000"), Fake::Rebooted);
    EXPECT_NE(out().find("Kernel info page at " + Fake::address_text(mem(kernel.base + kip_at)) +
                         c.stop + "\n" + reboot_prompt_text),
              std::string::npos)
        << out();
    EXPECT_EQ(Le::load32(options_record), 0x51394B43u) << "the options magic kept";
    EXPECT_EQ(Le::load32(options_record + 4), 4u) << "the options version kept";
    EXPECT_TRUE(platform.booted.empty());
  }
}

TEST_F(Boot_test, NoserialWithWaitPrintsNothingAndWaitsForNoKey) {
  add_standard_modules();
  capture.console.answer_key_waits = false;
  boot("bootstrap -noserial -wait -mem=256M@0x10000000");
  EXPECT_EQ(capture.console.text, "");
  EXPECT_EQ(capture.console.keys_read, 0u);
  EXPECT_EQ(Le::load32(options() + 8), 0x20020u | 0x4u) << "the kernel learns of -noserial";
  EXPECT_EQ(platform.booted.size(), 1u);
}

TEST_F(Boot_test, WaitAsksForAKeyBeforeTheBanner) {
  add_standard_modules();
  capture.console.answer_key_waits = false;
  capture.console.keys = {'x'};
  boot("-wait -mem=256M@0x10000000");
  EXPECT_EQ(out().rfind("\nQ9 Bootstrapper is waiting for key input to continue...\n"
                        "    ...going on.\n\nQ9 Bootstrapper\n",
                        0),
            0u)
      << out();
  EXPECT_TRUE(capture.console.keys.empty());
}

TEST_F(Boot_test, ModuleAddressIsRoundedUpToAPage) {
  struct Case {
    const char *cmdline;
    uint64_t first_module;
  } cases[] = {
      {"bootstrap -mem=256M@0x10000000 -modaddr 0x10400123", 0x10401000},
      {"bootstrap -mem=256M@0x10000000 -modaddr=0x10400000", 0x10400000},
      {"bootstrap -mem=256M@0x10000000 -modaddr 0x01100000", 0x10001000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.cmdline);
    reset();
    add_standard_modules();
    boot(c.cmdline);
    EXPECT_EQ(entry(0).start, c.first_module);
  }
}

TEST_F(Boot_test, StartupsOwnFatalErrors) {
  struct Case {
    const char *what;
    void (*setup)(Boot_test &);
    const char *cmdline;
    std::string message;
  } cases[] = {
      {"bogus module address", [](Boot_test &t) { t.add_standard_modules(); },
       "-mem=256M@0x10000000 -modaddr 0x1ffffffffffffffff",
       "Bogus '-modaddr 0xffffffffffffffff' parameter\n\n"},
      {"module address rounding up past the top", [](Boot_test &t) { t.add_standard_modules(); },
       "-mem=256M@0x10000000 -modaddr 0xfffffffffffff001",
       "Bogus '-modaddr 0xfffffffffffff001' parameter\n\n"},
      {"no kernel",
       [](Boot_test &t) { t.add(program(zorbin_base, 1), Module_kind::Zorbin, "zorbin"); },
       "-mem=256M@0x10000000", "No kernel module available\n"},
      {"no page for the first node",
       [](Boot_test &t) {
         t.kernel.kips[0].node = 1;
         t.add_standard_modules();
       },
       "-mem=256M@0x10000000", "No KIP found!\n"},
      {"loader not on the first node",
       [](Boot_test &t) {
         t.platform.current = 1;
         t.add_standard_modules();
       },
       "-mem=256M@0x10000000",
       "pkg/bootstrap/server/src/startup:825: void startup(const char*): Assertion "
       "`plat->current_node() == first_node' failed.\nAssertion\n"},
      {"too many module entries",
       [](Boot_test &t) {
         t.add_standard_modules();
         for (int i = 0; i < 125; ++i)
           t.add(Fake::pattern(0x10, 1), Module_kind::Other, "data");
       },
       "-mem=256M@0x10000000",
       "Too many modules: 129 module entries, the module information block holds at most 128\n"},
      {"too many nodes",
       [](Boot_test &t) {
         t.platform.nodes = 257;
         t.add_standard_modules();
       },
       "-mem=256M@0x10000000", "Cannot prepare 257 nodes, at most 256 are supported\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    c.setup(*this);
    EXPECT_THROW(boot(c.cmdline), Fake::Rebooted);
    EXPECT_NE(out().find(c.message + reboot_prompt_text), std::string::npos) << out();
    EXPECT_TRUE(platform.booted.empty());
  }
}

TEST_F(Boot_test, ExactlyOneHundredTwentyEightEntriesAreAccepted) {
  add_standard_modules();
  for (int i = 0; i < 124; ++i)
    add(Fake::pattern(0x10, 1), Module_kind::Other, "data");
  boot("-mem=256M@0x10000000");
  EXPECT_EQ(mbi()->mods_count, 128u);
  EXPECT_EQ(platform.booted.size(), 1u);
}

TEST_F(Boot_test, WithoutPlatformTheLoaderHangs) {
  Fake::Platform_scope none{nullptr};
  EXPECT_THROW(boot("bootstrap"), Fake::Stopped_forever);
  EXPECT_EQ(out(), "No platform found, hangup.");
}

// The options are read once, but each acts, and stops the boot, at the step
// that uses it: "-noserial" before the platform check, "-maxmem=" (which
// only warns) when the RAM list is set up (before any "-mem=" is looked at), each "-mem=" in turn
// as the RAM list takes it, "-modaddr" after the module information has been
// reserved and before the images are.
TEST_F(Boot_test, OptionsActAtTheStepsThatUseThem) {
  const std::string banner = std::string("\nQ9 Bootstrapper\n  Build: ") + BOOT_BUILD_LINE + "\n";
  const char *bogus_modaddr = "Bogus '-modaddr 0xffffffffffffffff' parameter\n\n";
  struct Case {
    const char *what;
    void (*setup)(Boot_test &);
    const char *cmdline;
    std::string output;  // all of it
    bool no_platform = false;
  } cases[] = {
      {"-noserial silences even the missing platform", [](Boot_test &) {}, "-noserial", "", true},
      {"-maxmem= warns right after the banner, before any -mem=",
       [](Boot_test &t) { t.add_standard_modules(); },
       "-mem=0x400000001G@0 -modaddr 0x1ffffffffffffffff -maxmem=17592186044416",
       banner +
           "  WARNING: ignoring '-maxmem=17592186044416': the size in bytes does not fit 64 bits, "
           "RAM is not bounded\n"
           "  WARNING: ignoring '-mem=0x400000001G@0': a number does not fit 64 bits\n"
           "  Total RAM: 0MB\n" +
           bogus_modaddr},
      {"-mem= in command-line order, -modaddr after the RAM",
       [](Boot_test &t) { t.add_standard_modules(); },
       "-maxmem=192 -mem=128M@0x10000000 -mem=0x400000001G@0 -mem=128M@0x18000000 "
       "-mem=64M@0x1c000000 -modaddr 0x1ffffffffffffffff",
       banner +
           "  WARNING: ignoring '-mem=0x400000001G@0': a number does not fit 64 bits\n"
           "  Limiting 'RAM' region   [ 18000000,  1fffffff] {  8000000} to   [ 18000000,  "
           "1bffffff] {  4000000} due to 192 MB size limit\n"
           "  Dropping 'RAM' region   [ 1c000000,  1fffffff] {  4000000} due to 192 MB size "
           "limit\n"
           "  RAM: 0000000010000000 - 0000000017ffffff: 131072kB\n"
           "  RAM: 0000000018000000 - 000000001bffffff: 65536kB\n"
           "  Total RAM: 192MB\n" +
           bogus_modaddr},
      {"-modaddr after the module information is reserved",
       [](Boot_test &t) {
         t.add_standard_modules();
         t.add(Fake::pattern(0x100, 9), Module_kind::Other, "bad.bin").attributes = {
             {"compress", "gzip"}};
         t.modules.back().packed = bootimage::Module_input::Packed{0x2000, std::string(32, 'a')};
       },
       "-mem=256M@0x10000000 -modaddr 0x1ffffffffffffffff",
       banner + "  RAM: 0000000010000000 - 000000001fffffff: 262144kB\n  Total RAM: 256MB\n" +
           "Module 4 'bad.bin': unknown compression 'gzip' (the loader unpacks lz4 and zstd)\n"},
      {"-modaddr before the images are looked up", [](Boot_test &t) { t.platform.nodes = 257; },
       "-mem=256M@0x10000000 -modaddr 0x1ffffffffffffffff",
       banner + "  RAM: 0000000010000000 - 000000001fffffff: 262144kB\n  Total RAM: 256MB\n" +
           bogus_modaddr},
      {"the node count before the kernel", [](Boot_test &t) { t.platform.nodes = 257; },
       "-mem=256M@0x10000000",
       banner + "  RAM: 0000000010000000 - 000000001fffffff: 262144kB\n  Total RAM: 256MB\n" +
           "Cannot prepare 257 nodes, at most 256 are supported\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    rt::set_console(&capture.console);  // "-noserial" switched it off
    c.setup(*this);
    std::optional<Fake::Platform_scope> none;
    if (c.no_platform)
      none.emplace(nullptr);
    try {
      boot(c.cmdline);
      ADD_FAILURE() << "the boot went on";
    } catch (const Fake::Rebooted &) {
      EXPECT_EQ(out(), c.output + reboot_prompt_text);
    } catch (const Fake::Stopped_forever &) {
      EXPECT_EQ(out(), c.output);
    }
    EXPECT_TRUE(platform.booted.empty());
  }
}

// A one-byte data module is reserved at its source and at its final place:
// nothing is placed or preset over it, and the kernel sees it reserved.
TEST_F(Boot_test, OneByteModuleArrivesIntactAndReserved) {
  struct Case {
    const char *cmdline;
    uint64_t kernel, zorbin, roottask;  // where the images are linked
  } cases[] = {
      {"bootstrap -mem=256M@0x10000000", 0x10200000, zorbin_base, roottask_base},
      {"bootstrap -mem=256M@0x10000000 -presetmem=0x3c", 0x10200000, zorbin_base, roottask_base},
      // RAM begins at the module's source page, where the module information
      // block would go if the module were not reserved there.
      {"bootstrap -mem=0xff2000@0x1f00e000", 0x1f200000, 0x1f600000, 0x1f800000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.cmdline);
    reset();
    kernel.base = c.kernel;
    add(kernel.build(), Module_kind::Kernel, kernel_cmdline);
    add(program(c.zorbin, 0x20), Module_kind::Zorbin, "zorbin");
    add(program(c.roottask, 0x40), Module_kind::Roottask, "roottask");
    add(Fake::pattern(0x1801, 0x60), Module_kind::Other, "boot-setup.txt");
    add(Bytes{0x77}, Module_kind::Other, "one.bin");
    boot(c.cmdline);
    ASSERT_EQ(platform.booted.size(), 1u) << out();
    const q9util_q9mod_entry &one = entry(4);
    ASSERT_EQ(one.end - one.start, 1u);
    EXPECT_EQ(*mem(one.start), 0x77);
    Region *r = regions_list.find_containing(Region(one.start, one.start));
    ASSERT_NE(r, nullptr) << std::hex << one.start << "\n" << out();
    EXPECT_EQ(r->type, Region::Root);
    EXPECT_EQ(r->sub_type, 7);
    EXPECT_TRUE(reserved_for_kernel(kip_addr(), one.start, 0xe)) << std::hex << one.start;
  }
}

// A load segment with one byte of memory is reserved like any other: the
// module information block (which takes the lowest free page) goes past it,
// and the byte, copied or zero-filled, arrives as the image has it.
TEST_F(Boot_test, OneByteLoadSegmentsAreReserved) {
  constexpr uint64_t block_page = ram_base;   // where the block would go
  constexpr uint64_t free_byte = 0x1e000123;  // RAM that nothing else takes
  struct Case {
    Module_kind role;
    uint64_t at;
    Bytes data;  // p_filesz 0 or 1, p_memsz 1
    Region::Type type;
    unsigned descriptor_type;
  } cases[] = {
      {Module_kind::Kernel, block_page, {0x5c}, Region::Kern, 0x2},
      {Module_kind::Kernel, free_byte, {}, Region::Kern, 0x2},
      {Module_kind::Zorbin, block_page, {0x5c}, Region::Zorbin, 0x3},
      {Module_kind::Zorbin, free_byte, {}, Region::Zorbin, 0x3},
      {Module_kind::Roottask, block_page, {0x5c}, Region::Root, 0xe},
      {Module_kind::Roottask, free_byte, {}, Region::Root, 0xe},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.role)) + " at " + std::to_string(c.at));
    reset();
    Elf_writer images[] = {kernel.writer(), program_writer(zorbin_base, 0x20),
                           program_writer(roottask_base, 0x40)};
    Elf_writer &owner = images[static_cast<int>(c.role) - 1];
    owner.load(c.at, c.data, 1);
    add(images[0].build(), Module_kind::Kernel, kernel_cmdline);
    add(images[1].build(), Module_kind::Zorbin, "zorbin");
    add(images[2].build(), Module_kind::Roottask, "roottask");
    ram.fill(c.at, 0xee, 1);
    boot("bootstrap -mem=256M@0x10000000");
    ASSERT_EQ(platform.booted.size(), 1u) << out();
    EXPECT_EQ(*mem(c.at), c.data.empty() ? 0 : c.data[0]);
    Region *r = regions_list.find_containing(Region(c.at, c.at));
    ASSERT_NE(r, nullptr) << out();
    EXPECT_EQ(r->type, c.type);
    const char *names[] = {"kernel.elf", "zorbin", "roottask"};
    EXPECT_EQ(std::string(r->name).rfind(names[static_cast<int>(c.role) - 1], 0), 0u)
        << "the segment's region, not the module information block's: " << r->name;
    EXPECT_TRUE(reserved_for_kernel(kip_addr(), c.at, c.descriptor_type));
  }
}

TEST_F(Boot_test, PresetRangeMustNotBeReversed) {
  EXPECT_THROW(verbose_memset(0x10001001, 0x10001000, 1), Fake::Rebooted);
  EXPECT_EQ(out().rfind("pkg/bootstrap/server/src/startup:440: void verbose_memset(long "
                        "unsigned int, long unsigned int, q9_uint8_t): Assertion `begin <= "
                        "end' failed.\nAssertion\n",
                        0),
            0u)
      << out();
}

}  // namespace
