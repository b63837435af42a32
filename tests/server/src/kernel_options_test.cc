/*
 * Runs the loader's handling of the kernel's info page and options page against small ELF images
 * built in memory. Each fixture test shapes `kernel`, places the image file at a fixed address,
 * reserves and loads it, then calls `find_kip` and passes the result on to the options or
 * version-string functions. Locating works from two sources, the program headers in the file and
 * the bytes in loaded memory, and tests change one without the other to reach a single check.
 * Fatal outcomes surface as `Fake::Rebooted`, with the console text telling which check stopped
 * the loader. The later plain tests skip loading and work on single records or pages, checked by
 * byte offset.
 */
#include "kernel_options.h"

#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <string>

#include "elf_loader.h"
#include "fakes/kernel_fixture.h"
#include "fakes/kernel_memory.h"
#include "fakes/memory_env.h"
#include "fakes/test_platform.h"
#include "init_kip.h"

namespace {

using Elf64::Program_header;
using Fake::Bytes;
using Fake::Kernel_fixture;

// Address of the ELF file itself, apart from the 0x10200000 range its segments are loaded to. The
// functions under test read the program headers from here through `view`, so copying a changed
// file here after `load()` alters what they see without touching the loaded kernel.
constexpr uint64_t file_at = 0x12000000;

// Shared state runs from `kernel` (the image's description) through `load()` to `view` and
// `offset`, which the tests then hand to the functions under test. Settings in `kernel` must be
// made before `load()`, as the image is built there.
class Kernel_options_test : public ::testing::Test {
protected:
  Fake::Memory_env env;
  Kernel_fixture kernel;
  Module_view view{};
  // Filled in by `reserve_binary`; `load_binary`, `find_kip` and `loaded()` must all use this same
  // value, or they would speak of different addresses.
  uint64_t offset = 0;

  // Reserves and loads the kernel image as startup would. With
  // last_page_bytes the load and Kip segments end that many bytes into the
  // last kernel info page.
  void load(uint64_t last_page_bytes = 0) {
    // `file` is a private copy, so the header changes below last for this load only and leave
    // `kernel` as the test set it.
    Bytes file = kernel.build();
    if (last_page_bytes) {
      // Offset in the image at which the loaded kernel shall stop. With one page at 0x1000 and 800
      // bytes of it kept, that is 0x1000 + 0x320 = 0x1320.
      uint64_t end =
          kernel.kip_offset(static_cast<unsigned>(kernel.kips.size() - 1)) + last_page_bytes;
      // File and memory size are cut together: a larger memory size would, by the ELF rules, have
      // the remainder filled with zeros and still be part of the kernel.
      Fake::put(file, Fake::Elf_writer::phdr(0), Program_header::p_filesz, end);
      Fake::put(file, Fake::Elf_writer::phdr(0), Program_header::p_memsz, end);
      // The Kip segment starts at the first info page, not at the image start, so its size is
      // counted from there: 0x320 for one page kept to 800 bytes, 0x1320 for two.
      Fake::put(file, Fake::Elf_writer::phdr(1), Program_header::p_memsz,
                end - kernel.kip_offset(0));
    }
    memcpy(reinterpret_cast<void *>(file_at), file.data(), file.size());
    view = {file_at, file_at + file.size(), "kernel", nullptr};
    // Reserving comes first because it yields the `offset` that loading needs.
    reserve_binary(view, Region::Kern, &offset, 0x200000);
    load_binary(view, "[KERNEL]", offset);
  }
  // Turns an offset in the built image into its address after loading. It is meaningful only once
  // `load()` has set `offset`.
  uint64_t loaded(uint64_t fixture_offset) const { return kernel.base + fixture_offset + offset; }
  const uint8_t *mem(uint64_t addr) const { return reinterpret_cast<const uint8_t *>(addr); }
  std::string out() const { return env.capture.lines(); }
};

// Two pages in one Kip segment, 4 KiB apart: node 0 at 0x10201000, node 1 at 0x10202000. Asking
// for a node that no page carries returns null instead of stopping the loader, so callers have to
// handle that.
TEST_F(Kernel_options_test, KipSegmentPagesAreChosenByNodeByte) {
  kernel.kips = {Fake::Kip_fields{}, Fake::Kip_fields{}};
  kernel.kips[1].node = 1;
  load();
  EXPECT_EQ(reinterpret_cast<uint64_t>(find_kip(view, offset, 0)), loaded(kernel.kip_offset(0)));
  q9_kernel_info_t *second = find_kip(view, offset, 1);
  EXPECT_EQ(reinterpret_cast<uint64_t>(second), loaded(kernel.kip_offset(1)));
  EXPECT_NE(out().find("  found node 1 kernel info page (via ELF) at 0x10202000\n"),
            std::string::npos)
      << out();
  EXPECT_EQ(find_kip(view, offset, 2), nullptr);
}

TEST_F(Kernel_options_test, KipSegmentPagesNeedTheFixedPartInsideTheSegment) {
  kernel.kips = {Fake::Kip_fields{}, Fake::Kip_fields{}};
  kernel.kips[1].node = 1;
  load();
  // A segment that ends 759 bytes into the second page holds one page only.
  Bytes file = kernel.build();
  // 760 bytes is the fixed part of a page. At 0x1000 + 759 the second page misses it by one byte
  // and does not count, although its node byte in memory still matches; at 0x1000 + 760 it does.
  // Only the file's header changes between the two calls.
  Fake::put(file, Fake::Elf_writer::phdr(1), Program_header::p_memsz, 0x1000 + 759);
  memcpy(reinterpret_cast<void *>(file_at), file.data(), file.size());
  EXPECT_EQ(find_kip(view, offset, 1), nullptr);
  Fake::put(file, Fake::Elf_writer::phdr(1), Program_header::p_memsz, 0x1000 + 760);
  memcpy(reinterpret_cast<void *>(file_at), file.data(), file.size());
  EXPECT_NE(find_kip(view, offset, 1), nullptr);
}

// The fallback used when the ELF file has no Kip segment. It goes by the magic alone: the page
// says node 3, the call asks for node 7, and the page is returned all the same.
TEST_F(Kernel_options_test, WithoutKipSegmentTheMagicIsSearchedInKernelRegions) {
  kernel.kip_segment = false;
  kernel.base = 0x10200800;  // the search starts at the first 4 KiB boundary
  kernel.kips[0].node = 3;
  load();
  uint64_t page = loaded(kernel.kip_offset(0));  // 0x10201800: not page-aligned
  // Put the magic on the first page boundary inside the kernel instead.
  uint64_t boundary = 0x10201000;
  memcpy(reinterpret_cast<void *>(boundary), reinterpret_cast<void *>(page), 760);
  // Wipes the magic at the old place, so the copy on the page boundary is the only page left to
  // find.
  memset(reinterpret_cast<void *>(page), 0, 4);
  EXPECT_EQ(reinterpret_cast<uint64_t>(find_kip(view, offset, 7)), boundary);
  EXPECT_NE(out().find("  found kernel info page at 10201000\n"), std::string::npos) << out();
}

TEST_F(Kernel_options_test, WithoutKipSegmentAndMagicTheKernelIsTooOld) {
  kernel.kip_segment = false;
  // With neither a segment nor a matching magic there is no further fallback, and the loader
  // stops.
  kernel.kips[0].magic = 0x12345678;
  load();
  EXPECT_THROW(find_kip(view, offset, 0), Fake::Rebooted);
  EXPECT_NE(out().find("could not find kernel info page, maybe your kernel is too old\n"),
            std::string::npos)
      << out();
}

// Headers that point outside the loaded kernel must stop the loader before it uses memory there as
// a page or record. The kernel is loaded from correct headers first, so only the two lookups meet
// the moved segments.
TEST_F(Kernel_options_test, RecordSegmentsOutsideTheLoadedKernelAreRefused) {
  load();
  Bytes file = kernel.build();
  // The Kip segment elsewhere, the options too.
  Fake::put(file, Fake::Elf_writer::phdr(1), Program_header::p_paddr, 0x13000000);
  Fake::put(file, Fake::Elf_writer::phdr(2), Program_header::p_paddr, 0x13000000);
  memcpy(reinterpret_cast<void *>(file_at), file.data(), file.size());
  // Worked out by hand, since `find_kip` throws here and `find_kernel_options` still needs a page
  // to be given.
  q9_kernel_info_t *kip = reinterpret_cast<q9_kernel_info_t *>(loaded(kernel.kip_offset(0)));
  EXPECT_THROW(find_kip(view, offset, 0), Fake::Rebooted);
  EXPECT_NE(out().find("Kernel info page segment lies outside the loaded kernel\n"),
            std::string::npos)
      << out();
  EXPECT_THROW(find_kernel_options(view, offset, 0, kip), Fake::Rebooted);
  EXPECT_NE(out().find("Kernel options segment lies outside the loaded kernel\n"),
            std::string::npos)
      << out();
}

// Options records lie back to back, 192 bytes each, so node 1's is at 0x10202000 + 0xc0. In
// contrast to `find_kip`, a node without a record stops the loader.
TEST_F(Kernel_options_test, OptionsRecordIsChosenByNodeField) {
  kernel.options = {Fake::options_record(0), Fake::options_record(1)};
  load();
  q9_kernel_info_t *kip = find_kip(view, offset, 0);
  Kernel_options_page *kop = find_kernel_options(view, offset, 1, kip);
  EXPECT_EQ(reinterpret_cast<uint64_t>(kop), loaded(kernel.options_offset()) + 192);
  EXPECT_NE(out().find("  found node 1 kernel options (via ELF) at 0x102020c0\n"),
            std::string::npos)
      << out();
  EXPECT_THROW(find_kernel_options(view, offset, 2, kip), Fake::Rebooted);
  EXPECT_NE(out().find("Cannot find node in kernel options page\n"), std::string::npos);
}

// Without an options segment the record is expected one 4 KiB page after the info page that was
// passed in, so the result depends on which `kip` the caller hands over.
TEST_F(Kernel_options_test, WithoutOptionsSegmentThePageAfterTheKipIsTaken) {
  kernel.options_segment = false;
  load();
  q9_kernel_info_t *kip = find_kip(view, offset, 0);
  Kernel_options_page *kop = find_kernel_options(view, offset, 0, kip);
  EXPECT_EQ(reinterpret_cast<uint64_t>(kop), reinterpret_cast<uint64_t>(kip) + 4096);
  EXPECT_NE(out().find("  assuming kernel options directly following the KIP.\n"),
            std::string::npos);
}

// Every read and write of a kernel info page stays within what the loaded
// kernel holds of it; a page too small for what the loader must write there
// stops the loader, naming the page and its room, before anything is written.
struct Room_case {
  // Names the case in the trace of a failing expectation.
  const char *what;
  unsigned pages;                                // kernel info pages; the last is cut short
  uint64_t last_page_bytes;                      // of it in the loaded kernel
  std::function<void(Fake::Kip_fields &)> page;  // applied to every page
  // Looks the pages up itself by way of `find_kip`, as their addresses are known only after
  // loading.
  std::function<void(const Module_view &, uint64_t offset)> use;
  std::string message;  // empty: the use goes through
};

TEST_F(Kernel_options_test, KernelInfoPageIsUsedOnlyAsFarAsTheLoadedKernelHoldsIt) {
  // 51 characters and a NUL, 52 bytes. The strings start at 0x300 (768), so a page of 800 bytes
  // has 32 bytes for them; after the 19 bytes of the version string this placeholder cannot fit.
  const std::string long_placeholder = "utest_opts=" + std::string(40, '_');
  // Puts the memory descriptors right behind the fixed part. Two of them end at 760 + 2 * 16 =
  // 792, which the first case allows exactly and the second does not.
  auto descriptors_at_760 = [](Fake::Kip_fields &f) { f.mem_desc_offset = 760; };
  // `init_kip` writes one descriptor for each entry of `ram_list` and `regions_list`, so the state
  // of these lists decides how much room the page needs.
  auto fill_kip = [](const Module_view &view, uint64_t offset) {
    boot_info_t info{0x10200080, 0x10600100, 0x10800100};
    init_kip(find_kip(view, offset, 0), &info, reinterpret_cast<q9util_q9mod_info *>(0x10000000),
             &ram_list, &regions_list);
  };
  // Node 1's page of 800 bytes cannot take node 0's 81 bytes of strings at 0x300.
  auto long_strings_on_first = [&](Fake::Kip_fields &f) {
    // Only the first node gets the long strings: 19 + 9 + 52 bytes and the empty string that ends
    // them make 81, and 768 + 81 = 849 is the size in the expected message. Node 1 keeps its
    // default strings, so its own area is not what stops the copy.
    if (f.node == 0)
      f.strings = {"Tolvan test kernel", "abiver:3", long_placeholder};
  };
  // clang-format off
  const Room_case cases[] = {
      // One RAM and one Kern region: two descriptors of 16 bytes.
      {"descriptors that fit exactly", 1, 792, descriptors_at_760, fill_kip, ""},
      {"descriptors past a 760-byte page", 1, 760, descriptors_at_760, fill_kip,
       "Kernel info page at 0x10201000 has 760 bytes in the loaded kernel, 2 memory "
       "descriptors from offset 760 need 792\n"},
      {"a placeholder past the loaded kernel", 1, 800,
       [&](Fake::Kip_fields &f) { f.strings = {"Tolvan test kernel", long_placeholder}; },
       [](const Module_view &view, uint64_t offset) {
         apply_utest_opts("k -utest_opts=ab", find_kip(view, offset, 0));
       },
       "Kernel info page at 0x10201000 has 800 bytes in the loaded kernel, its version strings "
       "run past them\n"},
      {"features past the loaded kernel", 1, 800,
       [&](Fake::Kip_fields &f) { f.strings = {"Tolvan test kernel", long_placeholder}; },
       [](const Module_view &view, uint64_t offset) {
         current_platform->setup_kernel_config(find_kip(view, offset, 0));
       },
       "Kernel info page at 0x10201000 has 800 bytes in the loaded kernel, its version strings "
       "run past them\n"},
      {"another node's page too small for the first node's strings", 2, 800,
       [&](Fake::Kip_fields &f) { long_strings_on_first(f); },
       [](const Module_view &view, uint64_t offset) {
         copy_version_strings(find_kip(view, offset, 0), find_kip(view, offset, 1));
       },
       "Kernel info page at 0x10202000 has 800 bytes in the loaded kernel, the first node's "
       "version strings need 849\n"},
  };
  // clang-format on
  for (const Room_case &c : cases) {
    SCOPED_TRACE(c.what);
    // Drops the regions of the case before. Left in, they would be counted as further memory
    // descriptors and the expected 792 would no longer hold.
    init_regions_list();
    // Otherwise a message printed by an earlier case could satisfy the search below.
    env.capture.console.text.clear();
    kernel.kips.assign(c.pages, Fake::Kip_fields{});
    for (unsigned i = 0; i < c.pages; ++i) {
      // The node has to be set before `c.page` runs, because `long_strings_on_first` decides by
      // it.
      kernel.kips[i].node = i;
      c.page(kernel.kips[i]);
    }
    load(c.last_page_bytes);
    uint64_t last = loaded(kernel.kip_offset(c.pages - 1));
    // A snapshot of the full 4 KiB, including the part behind the end of the kernel, so a stray
    // write on either side of that end shows up in the comparison.
    Bytes before(mem(last), mem(last + 0x1000));
    if (c.message.empty()) {
      EXPECT_NO_THROW(c.use(view, offset)) << out();
      continue;
    }
    EXPECT_THROW(c.use(view, offset), Fake::Rebooted);
    EXPECT_NE(out().find(c.message), std::string::npos) << out();
    EXPECT_EQ(Bytes(mem(last), mem(last + 0x1000)), before) << "nothing is written";
  }
}

// Without a Kip segment the page is where the magic lies; the kernel must
// hold the page's fixed part there.
// The magic is searched up to the last four bytes of a kernel region: found
// there, the page is refused as too small; three bytes are no magic.
TEST_F(Kernel_options_test, MagicInATooSmallKernelRegionStops) {
  // The magic takes four bytes. With 16 or 4 bytes in the region it is complete, so the page is
  // found and then refused for missing its 760 bytes; with 3 it is cut and the search finds
  // nothing.
  struct Case {
    size_t bytes;  // of the page in the kernel's second segment
    const char *message;
  } cases[] = {
      {16,
       "  found kernel info page at 10201000\n"
       "Kernel info page at 0x10201000 has 16 bytes in the loaded kernel, its fixed fields need "
       "760\n"},
      {4,
       "  found kernel info page at 10201000\n"
       "Kernel info page at 0x10201000 has 4 bytes in the loaded kernel, its fixed fields need "
       "760\n"},
      {3, "could not find kernel info page, maybe your kernel is too old\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.bytes);
    init_regions_list();
    env.capture.console.text.clear();
    // The image is put together by hand here instead of through `load()`: it has two load
    // segments, no Kip segment, and only the first `c.bytes` of this page in the second one.
    Bytes page = Fake::kip_page(Fake::Kip_fields{});
    Bytes file = Fake::Elf_writer()
                     .entry(0x10200080)
                     .load(0x10200000, Fake::pattern(0x1000, 0x5a))
                     .load(0x10201000, Bytes(page.begin(), page.begin() + c.bytes))
                     .build();
    memcpy(reinterpret_cast<void *>(file_at), file.data(), file.size());
    view = {file_at, file_at + file.size(), "kernel", nullptr};
    reserve_binary(view, Region::Kern, &offset, 0x200000);
    load_binary(view, "[KERNEL]", offset);
    // The bytes right after the region hold the rest of the magic.
    memcpy(reinterpret_cast<void *>(0x10201000 + c.bytes), page.data() + c.bytes, 4);
    EXPECT_THROW(find_kip(view, offset, 0), Fake::Rebooted);
    EXPECT_NE(out().find(c.message), std::string::npos) << out();
  }
}

// The search reads only what of a kernel region is RAM.
TEST_F(Kernel_options_test, MagicSearchReadsOnlyRam) {
  kernel.kip_segment = false;
  // No page matches, so the search cannot end early at the kernel's own page and has to go through
  // every kernel region, the one added at 0 as well.
  kernel.kips[0].magic = 0x12345678;
  load();
  // A region the kernel's headers would have put at 0 (no memory on the
  // host), before the kernel's own.
  regions_list.add(Region(0, 0x1fff, "kernel", Region::Kern));
  EXPECT_THROW(find_kip(view, offset, 0), Fake::Rebooted);
  EXPECT_NE(out().find("could not find kernel info page, maybe your kernel is too old\n"),
            std::string::npos)
      << out();
}

// The info page fills 0x1000 to 0x2000 of the image, so a load segment of 0x2000 bytes leaves the
// assumed options page just outside. The file still contains the record; what counts is what was
// loaded.
TEST_F(Kernel_options_test, AssumedOptionsPageOutsideTheKernelIsNotRead) {
  kernel.options_segment = false;
  // The load segment ends with the kernel info page.
  Bytes file = kernel.build();
  Fake::put(file, Fake::Elf_writer::phdr(0), Program_header::p_filesz, 0x2000);
  Fake::put(file, Fake::Elf_writer::phdr(0), Program_header::p_memsz, 0x2000);
  memcpy(reinterpret_cast<void *>(file_at), file.data(), file.size());
  view = {file_at, file_at + file.size(), "kernel", nullptr};
  reserve_binary(view, Region::Kern, &offset, 0x200000);
  load_binary(view, "[KERNEL]", offset);
  q9_kernel_info_t *kip = find_kip(view, offset, 0);
  EXPECT_THROW(find_kernel_options(view, offset, 0, kip), Fake::Rebooted);
  EXPECT_NE(out().find("  assuming kernel options directly following the KIP.\n"
                       "Could not find kernel options page\n"),
            std::string::npos)
      << out();
}

// Only version 4 is accepted: an older and a newer record are both refused, with the version found
// named. A wrong magic is reported as a missing page, not as a version problem.
TEST_F(Kernel_options_test, OptionsPageMustCarryMagicAndVersionFour) {
  struct Case {
    Bytes record;
    const char *message;
  } cases[] = {
      {Fake::options_record(0, 4, 0x51394B44), "Could not find kernel options page\n"},
      {Fake::options_record(0, 3),
       "Cannot boot kernel with incompatible options version: 3, need 4\n"},
      {Fake::options_record(0, 5),
       "Cannot boot kernel with incompatible options version: 5, need 4\n"},
  };
  for (const Case &c : cases) {
    kernel.options = {c.record};
    init_regions_list();
    env.capture.console.text.clear();
    load();
    q9_kernel_info_t *kip = find_kip(view, offset, 0);
    EXPECT_THROW(find_kernel_options(view, offset, 0, kip), Fake::Rebooted);
    EXPECT_NE(out().find(c.message), std::string::npos) << out();
  }
}

// Kernel command line handling on a plain options record.
struct Cmdline_case {
  // The fields after the command line are the values expected in the record, which starts out
  // zeroed there apart from one flag bit.
  const char *cmdline;
  uint32_t flags;
  uint32_t kmemsize, tbuf_entries, out_buf;
  const char *kmon_cmd;
};

// The rows fix the parsing rules. A keyword counts only after a space, so "-wait" at the very
// start is ignored. A value follows "=" or a space and may be decimal, hex (0x100 is 256) or octal
// (010 is 8). "-kmemsizeX=5" sets nothing and also keeps the later "-kmemsize=7" from being seen.
// A text value ends at the next space.
const Cmdline_case cmdline_cases[] = {
    {"tolvan -kmemsize=8192 -nokmon", 0x20000 | 0x20, 8192, 0, 0, ""},
    {"tolvan -kmemsizeX=5 -kmemsize=7", 0, 0, 0, 0, ""},
    {"tolvan -tbuf_entries 0x100 -out_buf=010", 0x40000 | 0x80000, 0, 256, 8, ""},
    {"tolvan -kmemsize=0x1ffffffff", 0x20000, 0xffffffff, 0, 0, ""},
    {" -wait", 0x1, 0, 0, 0, ""},
    {"-wait", 0, 0, 0, 0, ""},
    {"k -escape", 0x10, 0, 0, 0, ""},
    {"k -serial_esc -noserial -noscreen -nohlt -apic -loadcnt -watchdog -irq0 -nosfn "
     "-kmon_never_stop",
     0x2 | 0x4 | 0x8 | 0x80 | 0x100 | 0x200 | 0x400 | 0x2000 | 0x8000 | 0x10000, 0, 0, 0, ""},
    {"k -kmon_cmd=abc def", 0x800000, 0, 0, 0, "abc"},
    {"k -kmon_cmdX=abc", 0, 0, 0, 0, ""},
};

TEST(Kernel_cmdline, KeywordsBecomeFlagsAndValues) {
  for (const Cmdline_case &c : cmdline_cases) {
    SCOPED_TRACE(c.cmdline);
    Bytes record = Fake::options_record(0);
    Fake::put(record, 8, 0x40000000, 4);  // a bit the kernel image set
    auto *kop = reinterpret_cast<Kernel_options_page *>(record.data());
    apply_kernel_cmdline(c.cmdline, kop);
    // Flags are added to those already in the record; an assignment would lose the bit set above.
    EXPECT_EQ(Fake::get(record, 8, 4), c.flags | 0x40000000u);
    EXPECT_EQ(Fake::get(record, 12, 4), c.kmemsize);
    EXPECT_EQ(Fake::get(record, 180, 4), c.tbuf_entries);
    EXPECT_EQ(Fake::get(record, 184, 4), c.out_buf);
    EXPECT_STREQ(reinterpret_cast<const char *>(record.data() + 52), c.kmon_cmd);
  }
}

// The command field is 128 bytes at offset 52, up to the next field at 180, so 127 characters and
// a NUL fit.
TEST(Kernel_cmdline, KmonCommandIsCutTo127Characters) {
  Bytes record = Fake::options_record(0);
  // Filling the field with a nonzero byte proves that the NUL is written: without it the string
  // read back would go on with 'z'.
  memset(record.data() + 52, 'z', 128);
  std::string cmdline = "k -kmon_cmd " + std::string(200, 'c');
  apply_kernel_cmdline(cmdline.c_str(), reinterpret_cast<Kernel_options_page *>(record.data()));
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(record.data() + 52)), std::string(127, 'c'));
  EXPECT_EQ(Fake::get(record, 188, 4), 0u);  // the node field after it is untouched
}

// Three moved options together give one warning, not three, and none of them changes the flags.
TEST(Kernel_cmdline, MovedComOptionsWarnOnce) {
  Fake::Console_capture capture;
  Bytes record = Fake::options_record(0);
  apply_kernel_cmdline("k -comport 1 -comspeed 9600 -comirq 4",
                       reinterpret_cast<Kernel_options_page *>(record.data()));
  EXPECT_EQ(capture.lines(),
            "WARNING: Command line options -comport, -comspeed and -comirq\n"
            "         have been moved to bootstrap and are shared between\n"
            "         Tolvan and bootstrap now. Please remove them from\n"
            "         your Tolvan command line, they do not have an effect\n"
            "         there.\n");
  EXPECT_EQ(Fake::get(record, 8, 4), 0u);
}

// Checks the layout byte by byte. The 64-bit base address sits at offset 36, not on a multiple of
// 8, and the value used needs more than 32 bits, so a shortened copy would be noticed. The flags
// are merged: 0x20 | 0x100004 = 0x100024.
TEST(Kernel_cmdline, UartDescriptionAndFlagsAreCopiedIn) {
  Fake::Loader_state_reset fresh;
  kernel_uart.base_baud = 48000000;
  kernel_uart.baud = 115200;
  kernel_uart.irq = 153;
  kernel_uart.reg_shift = 2;
  kernel_uart.access_type = 1;
  kernel_uart.base_address = 0x107d001000;
  kernel_uart_flags = 0x100000 | 0x4;
  Bytes record = Fake::options_record(0);
  Fake::put(record, 8, 0x20, 4);
  apply_kernel_uart(reinterpret_cast<Kernel_options_page *>(record.data()));
  EXPECT_EQ(Fake::get(record, 8, 4), 0x100024u);
  EXPECT_EQ(Fake::get(record, 16, 8), 0u);
  EXPECT_EQ(Fake::get(record, 24, 4), 48000000u);
  EXPECT_EQ(Fake::get(record, 28, 4), 115200u);
  EXPECT_EQ(Fake::get(record, 32, 2), 153u);
  EXPECT_EQ(record[34], 2);
  EXPECT_EQ(record[35], 1);
  EXPECT_EQ(Fake::get(record, 36, 8), 0x107d001000u);
}

struct Utest_case {
  const char *cmdline;
  const char *placeholder_after;
  size_t warnings;  // the empty placeholder warns whenever there is an argument
};

// The placeholder has room for ten characters. Two leave eight underscores in place; twelve are
// cut to ten, which adds a second warning to that of the empty placeholder. The option needs a
// space before it, so "x-utest_opts=ab" changes nothing.
const Utest_case utest_cases[] = {
    {"k -utest_opts=ab -x", "utest_opts=ab________", 1},
    {"k -utest_opts=abcdefghijkl", "utest_opts=abcdefghij", 2},
    // Exactly as long as the placeholder: it fits, only the empty one warns.
    {"k -utest_opts=abcdefghij", "utest_opts=abcdefghij", 1},
    {"k -utest_opts= -x", "utest_opts=__________", 0},  // an empty argument fits any
    {"k x-utest_opts=ab", "utest_opts=__________", 0},
    {"k", "utest_opts=__________", 0},
};

TEST(Utest_opts, ArgumentFillsThePlaceholdersInPlace) {
  for (const Utest_case &c : utest_cases) {
    SCOPED_TRACE(c.cmdline);
    Fake::Console_capture capture;
    Fake::Kip_fields fields;
    // The first string is the kernel version, not a feature, and must stay as it is even though it
    // starts like a placeholder. The strings lie end to end with their NULs, 19, 9 and 22 bytes
    // long, which gives the offsets checked below.
    fields.strings = {"utest_opts=version", "abiver:3", "utest_opts=__________", "utest_opts="};
    Bytes page = Fake::kip_page(fields);
    // Registers the heap page as kernel memory; the room checks measure a page by what the loaded
    // kernel holds of it.
    Fake::hold_as_kernel({&page});
    auto *kip = reinterpret_cast<q9_kernel_info_t *>(page.data());
    apply_utest_opts(c.cmdline, kip);
    const char *area = reinterpret_cast<const char *>(page.data() + 0x300);
    EXPECT_STREQ(area, "utest_opts=version");
    EXPECT_STREQ(area + 19 + 9, c.placeholder_after);
    EXPECT_STREQ(area + 19 + 9 + 22, "utest_opts=");
    std::string warning =
        "Warning: -utest_opts= argument too long for feature placeholder. Truncated to fit.\n";
    // Searching on from `p + 1` finds each further copy of the warning, so the loop counts them
    // instead of only proving that one is there.
    size_t count = 0;
    for (size_t p = capture.lines().find(warning); p != std::string::npos;
         p = capture.lines().find(warning, p + 1))
      ++count;
    EXPECT_EQ(count, c.warnings) << capture.lines();
  }
}

// The area's position is copied along with its contents: byte 16 holds it in units of 16 bytes, so
// 0x31 means 0x310. The other page's old strings began at 0x300 and reach beyond the new ones, so
// without a fresh empty string at the end their remains would be read as features.
TEST(Version_strings, OtherNodesPageGetsTheFirstNodesArea) {
  Fake::Kip_fields first_fields, other_fields;
  first_fields.strings = {"v1", "arm:hyp"};
  first_fields.area_units = 0x31;
  other_fields.strings = {"a much longer version", "feature-one", "feature-two"};
  Bytes first = Fake::kip_page(first_fields), other = Fake::kip_page(other_fields);
  Fake::hold_as_kernel({&first, &other});
  copy_version_strings(reinterpret_cast<q9_kernel_info_t *>(first.data()),
                       reinterpret_cast<q9_kernel_info_t *>(other.data()));
  EXPECT_EQ(other[16], 0x31);
  const char *area = reinterpret_cast<const char *>(other.data() + 0x310);
  EXPECT_STREQ(area, "v1");
  EXPECT_STREQ(area + 3, "arm:hyp");
  EXPECT_EQ(area[11], 0) << "the sequence ends after the copied strings";
}

// A version-string area that runs to the end of the kernel's page without
// its terminating empty string stops the loader: nothing past the page is
// read or written (the page is a heap block of exactly 4 KiB here, all of it
// kernel memory).
TEST(Version_strings, AreaRunningPastThePageStops) {
  Fake::Kip_fields fields;
  // 0xfe * 16 = 0xfe0. "v1" and its NUL take three bytes, and the 29 bytes copied to 0xfe3 end
  // exactly at 0x1000, leaving no byte for the empty string that should end the list.
  fields.area_units = 0xfe;  // the area's last 32 bytes of the page
  fields.strings = {"v1"};
  Bytes page = Fake::kip_page(fields);
  memcpy(page.data() + 0xfe3, "utest_opts=abcdefghijklmnopq", 29);  // up to the page end
  Bytes other = Fake::kip_page(Fake::Kip_fields{});
  auto *kip = reinterpret_cast<q9_kernel_info_t *>(page.data());
  Fake::hold_as_kernel({&page, &other});
  // Three ways into the same walk over the strings: filling a placeholder, copying to another
  // node, and reading the features. Each has to notice the missing end by itself.
  const std::function<void(Fake::Test_platform &)> uses[] = {
      [&](Fake::Test_platform &) { apply_utest_opts("k -utest_opts=xyz", kip); },
      [&](Fake::Test_platform &) {
        copy_version_strings(kip, reinterpret_cast<q9_kernel_info_t *>(other.data()));
      },
      // The kernel type comes from the features.
      [&](Fake::Test_platform &platform) { platform.setup_kernel_config(kip); },
  };
  for (const auto &use : uses) {
    // Platform and console are new for each use, so no state or text carries over from the one
    // before.
    Fake::Test_platform platform;
    Fake::Platform_scope scope(&platform);
    Fake::Console_capture capture;
    EXPECT_THROW(use(platform), Fake::Rebooted);
    // Position 0 means that the message is the first thing printed, with no other output before
    // the stop.
    EXPECT_EQ(capture.lines().find("Kernel info page at " + Fake::address_text(kip) +
                                   " has 4096 bytes in the loaded kernel, its version strings "
                                   "run past them\n"),
              0u)
        << capture.lines();
  }
  // This is the first character behind "utest_opts="; had the argument been written before the
  // check, it would be 'x'.
  EXPECT_EQ(page[0xfe3 + 11], 'a') << "the placeholder is left alone";
}

}  // namespace
