// `bootimage boot` and the simulated boot in `verify`: the loader's own code
// on each board model, its verdicts (started, stopped with the loader's
// message, would not stop), the summary and the JSON, and the images that
// verify must refuse or accept exactly as the loader does.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

extern "C" {
#include <libfdt.h>
}
#include <string>
#include <vector>

#include "boot_modules/image_format.h"
#include "bootimage/board_sim/board_sim.h"
#include "bootimage/board_sim/boards.h"
#include "bootimage/image_reader.h"
#include "bootimage/image_writer.h"
#include "bootimage/pe_image.h"
#include "bootimage/verify.h"
#include "elf_format.h"
#include "fakes/bytes.h"
#include "fakes/elf_writer.h"
#include "fakes/image_in_memory.h"
#include "fakes/image_requests.h"
#include "fakes/kernel_fixture.h"
#include "fakes/synthetic_template.h"
#include "fakes/tool_workspace.h"

namespace {

using board_sim::Boot_result;
using Verdict = board_sim::Boot_result::Verdict;
using Fake::module;

// The fixture's load address; the tests expect the kernel's entry 0x80 above it and its info page
// 0x1000 above it.
constexpr uint64_t kernel_base = 0x10200000;

// Kernel (with its info and options pages), root pager and root task.
std::vector<bootimage::Module_input> programs(Fake::Bytes kernel = Fake::Kernel_fixture().build()) {
  // The order fixes the indices: the kernel is module 0, the root pager 1 and the root task 2.
  // Tests that append modules count on theirs starting at 3.
  return {module(Module_kind::Kernel, "kernel.elf", std::move(kernel), "-nokmon"),
          module(Module_kind::Zorbin, "zorbin", Fake::program(0x10600000, 0x33)),
          module(Module_kind::Roottask, "roottask", Fake::program(0x10800000, 0x34))};
}

// The default command line names the module address, which is why the boot test can expect module
// 0 at exactly 0x01100000.
std::vector<uint8_t> image_of(std::vector<bootimage::Module_input> mods,
                              const std::string &cmdline = "bootstrap -modaddr 0x01100000") {
  return Fake::write_image(nullptr, Fake::request(std::move(mods), cmdline)).bytes;
}

// A null cmdline boots with the line stored in the image, any other replaces it. The budget limits
// the device accesses, so a loader that polls forever still ends the test.
Boot_result boot(const std::vector<uint8_t> &image, const char *board = "raspi3b",
                 const std::string *cmdline = nullptr, uint64_t budget = board_sim::mmio_budget) {
  const board_sim::Board *b = board_sim::find_board(board);
  EXPECT_NE(b, nullptr) << board;
  return board_sim::simulate_boot(*b, image.data(), image.size(), cmdline, budget);
}

// Matches whole lines only. The newline put in front lets the very first line match too, while a
// last line without its newline does not count.
bool has_line(const std::string &console, const std::string &line) {
  return ("\n" + console).find("\n" + line + "\n") != std::string::npos;
}

// One image boots on every board listed, so the differences in the output come from the board
// model alone. The sizes follow from the ranges: 0 to 0x3bffffff is 0x3c000000 bytes, which is
// 983040 kB or 960 MB.
TEST(Board_sim, BootsOnEveryBoardWithItsRamAndRevision) {
  struct Case {
    const char *board;
    std::vector<std::string> lines;
    // Counts all RAM ranges handed on, also those not listed in lines: raspi4b-8g names two lines
    // but has three ranges.
    uint64_t ram_descriptors;
  };
  // clang-format off
  const Case cases[] = {
      {"raspi3b", {"  Raspberry Pi Model 3B, Rev 1.2, 1024MB, SoC BCM2837 [a02082]",
                   "  RAM: 0000000000000000 - 000000003bffffff: 983040kB"}, 1},
      {"raspi3ap", {"  Raspberry Pi Model 3A+, Rev 1.0, 512MB, SoC BCM2837 [9020e0]",
                    "  RAM: 0000000000000000 - 000000001bffffff: 458752kB"}, 1},
      {"raspi4b-1g", {"  RAM: 0000000000000000 - 000000003bffffff: 983040kB",
                      "  Total RAM: 960MB"}, 1},
      {"raspi4b", {"  Raspberry Pi Model 4B, Rev 1.5, 2048MB, SoC BCM2711 [b03115]",
                   "  RAM: 0000000040200000 - 000000007fffffff: 1046528kB"}, 2},
      {"raspi4b-4g", {"  RAM: 0000000040200000 - 00000000fbffffff: 3078144kB"}, 2},
      {"raspi4b-8g", {"  RAM: 0000000040200000 - 00000000fbffffff: 3078144kB",
                      "  RAM: 0000000100000000 - 00000001ffffffff: 4194304kB"}, 3},
  };
  // clang-format on
  const std::vector<uint8_t> image = image_of(programs());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.board);
    Boot_result r = boot(image, c.board);
    ASSERT_EQ(r.verdict, Verdict::Started) << r.reason << "\n" << r.console;
    for (const std::string &line : c.lines)
      EXPECT_TRUE(has_line(r.console, line)) << line << " in:\n" << r.console;
    EXPECT_TRUE(has_line(r.console, "  Starting kernel kernel.elf at 10200080")) << r.console;
    EXPECT_EQ(r.kernel_entry, kernel_base + 0x80);
    EXPECT_EQ(r.kip, kernel_base + 0x1000);
    // The count must be asserted before modules[0] is read below.
    ASSERT_EQ(r.modules.size(), 3u);
    EXPECT_EQ(r.modules[0].start, 0x01100000u);
    EXPECT_EQ(r.modules[0].cmdline, "kernel.elf -nokmon");
    uint64_t ram = 0;
    // The comparison adds 1 for a RAM descriptor and 0 for any other type.
    for (const board_sim::Descriptor &d : r.descriptors)
      ram += d.type == "ram";
    EXPECT_EQ(ram, c.ram_descriptors);
    // U-Boot puts the image right below its own data.
    const board_sim::Board &b = *board_sim::find_board(c.board);
    // The image size is rounded up to whole 4 KiB pages before it is taken off the top: 0x1234
    // bytes would occupy 0x2000.
    EXPECT_EQ(r.image_base, b.image_top - ((image.size() + 0xfff) & ~0xfffull));
  }
}

// The Cortex-A76 board: its tree holds its RAM; with "-mem=" the loader
// needs none and boots on its PL011.
TEST(Board_sim, A76BoardHasATreeAndBootsWithMemOptions) {
  const board_sim::Board &b = *board_sim::find_board("a76");
  std::vector<uint8_t> tree = board_sim::device_tree_of(b);
  // The header is checked first because the lookups below rely on a well-formed tree.
  ASSERT_EQ(fdt_check_header(tree.data()), 0);
  int memory = fdt_path_offset(tree.data(), "/memory@0");
  ASSERT_GE(memory, 0);
  int len = 0;
  // Device tree cells are big-endian, hence the conversion below. The 16 bytes are two 64-bit
  // numbers, the start address in reg[0] and the size in reg[1], here 1 GiB.
  const auto *reg = static_cast<const fdt64_t *>(fdt_getprop(tree.data(), memory, "reg", &len));
  ASSERT_EQ(len, 16);
  EXPECT_EQ(fdt64_to_cpu(reg[1]), 1ull << 30);
  // A board without a tree of its own gives an empty vector, not a tree without nodes.
  EXPECT_TRUE(board_sim::device_tree_of(*board_sim::find_board("raspi3b")).empty());

  // This line stands in for the whole command line of the image, so -modaddr has to be repeated
  // beside -mem.
  const std::string cmdline = "bootstrap -mem=1G@0 -modaddr 0x01100000";
  Boot_result r = boot(image_of(programs()), "a76", &cmdline);
  EXPECT_EQ(r.verdict, Verdict::Started) << r.reason << "\n" << r.console;
  EXPECT_TRUE(has_line(r.console, "  Starting kernel kernel.elf at 10200080")) << r.console;
}

// The map depends on the image because the image takes its pages from the top of free memory: a
// larger image gets a lower base and leaves a smaller free range below it.
TEST(Board_sim, FirmwareMapFollowsTheImageSize) {
  const board_sim::Board &b = *board_sim::find_board("raspi3b");
  std::vector<board_sim::Map_entry> map;
  uint64_t base = 0;
  // The recorded sizes: the plain loader and the demo image.
  for (uint64_t pages : {0x6full, 0xd0ull}) {
    // The size is 100 bytes short of whole pages, so the test fails if the map rounds down. For
    // 0x6f pages the base is 0x3ab3b000 - 0x6f000 = 0x3aacc000.
    ASSERT_TRUE(board_sim::firmware_map_for(b, pages * 4096 - 100, &map, &base));
    EXPECT_EQ(base, 0x3ab3b000 - pages * 4096);
    EXPECT_EQ(map[3].first + map[3].pages * 4096, base);  // free memory ends at the image
    // Entry 4 is the image's own range, directly above the free memory of entry 3.
    EXPECT_EQ(map[4].pages, pages);
  }
  // An image of 1 GiB is larger than all the memory below 0x3ab3b000, so there is no map and the
  // call returns false.
  EXPECT_FALSE(board_sim::firmware_map_for(b, 0x40000000, &map, &base));
}

// Covers three kinds of outcome: the kernel started, the loader stopped with its own message, and
// files that are not simulated at all because they are no PE file or not this loader.
TEST(Board_sim, VerdictsAreTheLoaders) {
  struct Case {
    const char *what;
    std::vector<uint8_t> image;
    const char *cmdline;  // null: the image's
    Verdict verdict;
    // For Stopped this is the complete reason; for the other verdicts it is a console line to look
    // for, or null for no check.
    const char *reason_or_line;
  };
  // Both the segment and the list of info pages are taken out, so the kernel is still a valid ELF
  // file but has nothing for the loader to find.
  Fake::Kernel_fixture no_kip;
  no_kip.kip_segment = false;
  no_kip.kips.clear();
  const std::vector<uint8_t> good = image_of(programs());
  std::vector<uint8_t> other_program = Fake::synthetic_template();
  {
    bootimage::Pe_image pe = bootimage::parse_pe(other_program, "template");
    int64_t info = bootimage::find_info_block(other_program.data(), pe);
    ASSERT_GE(info, 0);
    // Wiping the first 8 bytes of the info block leaves a valid PE file that can no longer be
    // recognized as the loader.
    std::fill_n(other_program.begin() + info, 8, 0);
  }
  const Case cases[] = {
      {"a boot", good, nullptr, Verdict::Started, "  Starting kernel kernel.elf at 10200080"},
      {"a bogus option", good, "bootstrap -modaddr 0xffffffffffffffff", Verdict::Stopped,
       "Bogus '-modaddr 0xffffffffffffffff' parameter"},
      {"a key wait", good, "bootstrap -wait", Verdict::Started, "    ...going on."},
      // The region lists the loader prints after its message are not the reason.
      {"no room above the module address", good, "bootstrap -modaddr 0x3bf00000", Verdict::Stopped,
       "fatal: could not find free RAM region for modules need 8000 bytes above 3bf00000"},
      {"a kernel without info page", image_of(programs(no_kip.build())), nullptr, Verdict::Stopped,
       "could not find kernel info page, maybe your kernel is too old"},
      {"the plain loader", Fake::synthetic_template(), nullptr, Verdict::Stopped,
       "bootstrap ELF file post-processing did not run"},
      {"no PE file", std::vector<uint8_t>(4096, 0x41), nullptr, Verdict::Not_simulated, nullptr},
      {"another program", other_program, nullptr, Verdict::Not_simulated, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The string has to outlive the call that gets its address. The null pointer is passed on as
    // null, since an empty command line would mean something else than the image's own.
    std::string cmdline = c.cmdline ? c.cmdline : "";
    Boot_result r = boot(c.image, "raspi3b", c.cmdline ? &cmdline : nullptr);
    EXPECT_EQ(r.verdict, c.verdict) << r.reason << "\n" << r.console;
    if (c.verdict == Verdict::Stopped) {
      EXPECT_EQ(r.reason, c.reason_or_line) << r.console;
      // A stop ends at the loader's key prompt, so the console must show it as well as the reason.
      EXPECT_NE(r.console.find("Key press reboots..."), std::string::npos) << r.console;
    } else if (c.reason_or_line) {
      EXPECT_TRUE(has_line(r.console, c.reason_or_line)) << r.console;
    }
  }
}

// A loader that polls without end is stopped after its budget of device
// accesses; the same boot with the full budget starts the kernel.
TEST(Board_sim, BoundedInDeviceAccesses) {
  const std::vector<uint8_t> image = image_of(programs());
  // 200 accesses are too few to reach the kernel; the last check boots the same image with the
  // default budget to show that only the limit made the difference.
  Boot_result cut = boot(image, "raspi3b", nullptr, 200);
  EXPECT_EQ(cut.verdict, Verdict::Not_stopping);
  EXPECT_NE(cut.reason.find("would not stop"), std::string::npos);
  EXPECT_EQ(boot(image).verdict, Verdict::Started);
}

TEST(Boot_command, ExitStatusSummaryAndJson) {
  Fake::Scratch_dir dir;
  const std::string good = dir.write("good.efi", image_of(programs()));
  // The bad option is stored in the image itself, so this file fails on any board unless --cmdline
  // replaces the line.
  const std::string bad =
      dir.write("bad.efi", image_of(programs(), "bootstrap -modaddr 0xffffffffffffffff"));
  bootimage::Cli_environment env;

  Fake::Outcome o = Fake::run_tool({"boot", good}, env);
  EXPECT_EQ(o.status, 0) << o.err;
  // The searched text spans the last console line and the first line of the summary, which shows
  // that the summary follows the console directly.
  EXPECT_NE(o.out.find("  Starting kernel kernel.elf at 10200080\n---- bootimage boot: raspi3b"),
            std::string::npos)
      << o.out;
  EXPECT_NE(o.out.find("\nkernel info   0x10201000\n"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("\nverdict       kernel started\n"), std::string::npos) << o.out;

  o = Fake::run_tool({"boot", bad, "--board", "raspi4b"}, env);
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.out.find("\nverdict       loader stopped: Bogus '-modaddr 0xffffffffffffffff' "
                       "parameter\n"),
            std::string::npos)
      << o.out;
  // The same file now boots because the given line replaces the stored one with its bogus
  // -modaddr.
  o = Fake::run_tool({"boot", bad, "--cmdline", "bootstrap"}, env);
  EXPECT_EQ(o.status, 0) << o.out;

  o = Fake::run_tool({"boot", good, "--json", "--board", "raspi3ap"}, env);
  ASSERT_EQ(o.status, 0);
  nlohmann::json j = nlohmann::json::parse(o.out);
  EXPECT_EQ(j["board"], "raspi3ap");
  EXPECT_EQ(j["verdict"], "kernel started");
  EXPECT_EQ(j["started"], true);
  // Addresses are numbers in the JSON, whereas the summary prints them as hexadecimal text.
  EXPECT_EQ(j["entries"]["kernel"], kernel_base + 0x80);
  EXPECT_EQ(j["modules"].size(), 3u);
  EXPECT_EQ(j["console"].back(), "  Starting kernel kernel.elf at 10200080");
  EXPECT_FALSE(j.contains("raw_console"));

  o = Fake::run_tool({"boot", "--list-boards"}, env);
  EXPECT_EQ(o.status, 0);
  // The two blanks after the name matter: without them "raspi4b" would also be found in
  // "raspi4b-1g".
  for (const board_sim::Board &b : board_sim::boards())
    EXPECT_NE(o.out.find(std::string(b.name) + "  "), std::string::npos) << b.name;

  // Usage errors give status 2, apart from status 1 for a loader that stopped. In order: no image,
  // an unknown board, an unknown option, two images, and an option without its value.
  for (const std::vector<std::string> &usage : {std::vector<std::string>{"boot"},
                                                {"boot", good, "--board", "raspi9"},
                                                {"boot", good, "--frobnicate"},
                                                {"boot", good, good},
                                                {"boot", good, "--board"}}) {
    o = Fake::run_tool(usage, env);
    EXPECT_EQ(o.status, 2) << usage.back() << o.err;
  }
}

// What the loader accepts verify accepts, and the reasons the loader stops
// are verify's problems, in the loader's words.
TEST(Verify_boot, AcceptsAndRefusesAsTheLoaderDoes) {
  // Changes nothing but the type field in the ELF header, so any finding comes from that field.
  // Both types used below must lead to a warning and no problem.
  auto with_elf_type = [](uint16_t type) {
    Fake::Bytes k = Fake::Kernel_fixture().build();
    Fake::put(k, 0, Elf64::File_header::e_type, type);
    return image_of(programs(k));
  };
  // Two data modules with the same command line; the second record's
  // command line points at the first one's string, and its own copy is
  // gone (zero), as a writer that shares strings leaves it.
  std::vector<bootimage::Module_input> mods = programs();
  mods.push_back(module(Module_kind::Other, "config.txt", Fake::pattern(100, 7)));
  mods.push_back(module(Module_kind::Other, "config.txt", Fake::pattern(100, 7)));
  bootimage::Built_image shared = Fake::write_image(nullptr, Fake::request(mods));
  {
    // Gives the memory address of record i: the records lie one after another right behind the
    // header.
    auto rec = [&](unsigned i) {
      return shared.header_address + Boot_image::Modinfo_header::size +
             Boot_image::Modinfo_record::record_size * i;
    };
    const Le::Field cmdline = Boot_image::Modinfo_record::cmdline_offset;
    // A record stores its command line as an offset from the record's own address, so the string's
    // address is the record's address plus that offset.
    uint64_t first = rec(3) + Fake::get(shared.bytes, shared.file_offset(rec(3)), cmdline);
    const uint64_t own = rec(4) + Fake::get(shared.bytes, shared.file_offset(rec(4)), cmdline);
    // The writer must have stored two separate strings; if they were one, the wipe below would
    // destroy the string that record 3 still needs.
    ASSERT_NE(own, first);
    std::fill_n(shared.at(own), sizeof "config.txt", 0);
    // The offset is computed anew from record 4. Copying the one of record 3 would point one
    // record size too far.
    Fake::put(shared.bytes, shared.file_offset(rec(4)), cmdline, first - rec(4));
  }
  Fake::Kernel_fixture no_kip;
  no_kip.kip_segment = false;
  no_kip.kips.clear();

  struct Case {
    const char *what;
    std::vector<uint8_t> image;
    const char *problem;  // null: none
    const char *warning;  // null: none looked for
  };
  const Case cases[] = {
      {"ELF type 1", with_elf_type(1), nullptr, "not an ELF executable (type 1)"},
      {"ELF type 180", with_elf_type(180), nullptr, "not an ELF executable (type 180)"},
      {"a shared identical command line", shared.bytes, nullptr, nullptr},
      {"a kernel without info page", image_of(programs(no_kip.build())),
       "booted on raspi3b: the loader would stop: could not find kernel info page, maybe your "
       "kernel is too old",
       nullptr},
  };
  const board_sim::Board &board = *board_sim::find_board("raspi3b");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The static checks make the report first, then add_boot_findings appends what the simulated
    // boot says, so both kinds of finding end in the same lists.
    bootimage::Verify_report r = bootimage::verify(bootimage::read_image(c.image));
    bootimage::add_boot_findings(board, c.image.data(), c.image.size(), r);
    if (c.problem) {
      // A problem must match word for word, including the board's name in front; a warning below
      // only has to contain the given text.
      EXPECT_NE(std::find(r.problems.begin(), r.problems.end(), c.problem), r.problems.end())
          << (r.problems.empty() ? "no problem" : r.problems.front());
    } else {
      EXPECT_TRUE(r.problems.empty()) << r.problems.front();
    }
    if (c.warning) {
      bool found = false;
      for (const std::string &w : r.warnings)
        found |= w.find(c.warning) != std::string::npos;
      EXPECT_TRUE(found) << c.warning;
    }
  }
}

}  // namespace
