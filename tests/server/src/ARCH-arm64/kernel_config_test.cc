/*
 * Runs the platform's last steps before the kernel starts on a simulated machine: reading feature
 * strings, copying CPU registers into the kernel info page, writing the CPU release address and
 * calling the entry. A case sets fake registers, hands a page in host memory to the platform, then
 * checks the page, kernel_type, the console text or the machine's event list. Paths that end in a
 * reboot throw Fake::Rebooted, so a test can inspect the state they leave.
 */
#include <gtest/gtest.h>
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "ARCH-arm64/cpu_id_block.h"
#include "ARCH-arm64/platform.h"
#include "fakes/elf_writer.h"
#include "fakes/fake_machine.h"
#include "fakes/kernel_memory.h"
#include "fakes/recording_console.h"
#include "fakes/test_platform.h"
#include "kip.h"
#include "written_ranges.h"

namespace {

using Fake::Bytes;
using Machine::Sysreg;

class Kernel_config_test : public ::testing::Test {
protected:
  // The pointer returned points into page's own storage: page must outlive it and keep its size,
  // and what the platform writes through it shows up in page.
  q9_kernel_info_t *kip(Bytes &page) {
    Fake::hold_as_kernel({&page});
    return reinterpret_cast<q9_kernel_info_t *>(page.data());
  }
  Bytes page_with(std::vector<std::string> strings) {
    Fake::Kip_fields fields;
    fields.strings = std::move(strings);
    return Fake::kip_page(fields);
  }

  Fake::Machine_reset reset;
  Fake::Test_platform platform;
  // Takes platform's address, so it is declared after platform: built later, destroyed earlier.
  Fake::Platform_scope scope{&platform};
  Fake::Console_capture capture;
};

TEST_F(Kernel_config_test, FeatureArmHypMeansAnEl2Kernel) {
  struct Case {
    std::vector<std::string> strings;
    EL_Support type;
  } cases[] = {
      {{"Tolvan", "abiver:3", "mapdb", "armv6plus", "arm:hyp"}, EL_Support::EL2},
      {{"Tolvan", "arm:hyp", "mapdb"}, EL_Support::EL2},
      {{"Tolvan", "arm:hypervisor"}, EL_Support::EL1},
      {{"Tolvan", "ARM:HYP"}, EL_Support::EL1},
      {{"arm:hyp"}, EL_Support::EL1},  // the version text is not a feature
      {{"Tolvan"}, EL_Support::EL1},
      // An empty version text is still the first string, not the end.
      {{"", "arm:hyp"}, EL_Support::EL2},
      {{"", "mapdb", "arm:hyp"}, EL_Support::EL2},
      {{""}, EL_Support::EL1},
  };
  // CurrentEL holds the level in bits 3:2, so 0x8 is EL2; at EL1 the arm:hyp cases would reboot.
  Fake::Machine::get().set_sysreg(Sysreg::Current_el, 0x8);
  for (Case &c : cases) {
    Bytes page = page_with(c.strings);
    // Cleared for each case, or the type left by the previous one could pass for this one's.
    platform.kernel_type = EL_Support::Unknown;
    platform.setup_kernel_config(kip(page));
    EXPECT_EQ(platform.kernel_type, c.type) << c.strings.back();
  }
}

// The block's words lie in it, in order, one register each, MIDR_EL1
// first (where the kernel looks for the CPU).
TEST(Cpu_id_block, WordsFillTheBlockInOrderOneRegisterEach) {
  const auto &words = Cpu_id_block::words;
  EXPECT_EQ(words[0].offset, Cpu_id_block::begin);
  EXPECT_EQ(words[0].reg, Sysreg::Midr_el1);
  std::set<Sysreg> regs;
  unsigned previous = 0;
  for (const Cpu_id_block::Word &w : words) {
    EXPECT_EQ(w.offset % 8, 0u) << std::hex << w.offset;
    EXPECT_GE(w.offset, Cpu_id_block::begin) << std::hex << w.offset;
    EXPECT_LE(w.offset + 8, Cpu_id_block::end) << std::hex << w.offset;
    EXPECT_TRUE(previous == 0 || w.offset > previous) << std::hex << w.offset;
    EXPECT_TRUE(regs.insert(w.reg).second) << std::hex << w.offset;
    EXPECT_NE(w.reg, Sysreg::Current_el);
    previous = w.offset;
  }
}

TEST_F(Kernel_config_test, CpuIdentificationWordsAreCopiedAndTheGapsLeftAlone) {
  // The low half holds the index, so each register's value is unique even where the product wraps:
  // index 0 gives 0x1111111100000000, index 1 gives 0x2222222200000001.
  for (unsigned i = 0; i < static_cast<unsigned>(Sysreg::Count); ++i)
    Fake::Machine::get().set_sysreg(static_cast<Sysreg>(i), 0x1111111100000000ull * (i + 1) + i);
  // Set after the loop, which also overwrote this register; 0x4 is EL1, enough for a page without
  // arm:hyp.
  Fake::Machine::get().set_sysreg(Sysreg::Current_el, 0x4);
  Bytes page = page_with({"Tolvan", "abiver:3"});
  const unsigned block = Cpu_id_block::begin, block_size = Cpu_id_block::end - block;
  memset(page.data() + block, 0xaa, block_size);
  Bytes before = page;
  platform.setup_kernel_config(kip(page));

  Bytes expected = before;
  std::set<unsigned> written;
  for (const Cpu_id_block::Word &w : Cpu_id_block::words) {
    Fake::put(expected, w.offset, Fake::Machine::get().sysreg(w.reg), 8);
    written.insert(w.offset);
  }
  // Compares the whole page, so a stray write outside the block fails too.
  EXPECT_EQ(page, expected);
  unsigned gaps = 0;
  for (unsigned at = block; at < Cpu_id_block::end; at += 8)
    if (!written.count(at)) {
      EXPECT_EQ(Fake::get(page, at, 8), 0xaaaaaaaaaaaaaaaaull) << std::hex << at;
      ++gaps;
    }
  // Holds only if the words sit on 8-byte slots inside the block: 0x40 bytes with 5 words would
  // leave 8 - 5 = 3 gaps.
  EXPECT_EQ(gaps, block_size / 8 - written.size());
}

TEST_F(Kernel_config_test, El2KernelNeedsTheLoaderAtEl2OrAbove) {
  struct Case {
    const char *version, *feature;
    uint64_t current_el;
    bool fatal;
  } cases[] = {
      {"Tolvan", "arm:hyp", 0x4, true},  {"Tolvan", "arm:hyp", 0x8, false},
      {"Tolvan", "arm:hyp", 0xc, false}, {"Tolvan", "mapdb", 0x4, false},
      {"Tolvan", "mapdb", 0x8, false},   {"", "arm:hyp", 0x4, true},  // the area "\0arm:hyp\0\0"
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.version) + "/" + c.feature + " at CurrentEL " +
                 std::to_string(c.current_el));
    // The capture is shared by the cases; text from an earlier fatal one would fail the
    // empty-output check.
    capture.console.text.clear();
    Fake::Machine::get().set_sysreg(Sysreg::Current_el, c.current_el);
    Bytes page = page_with({c.version, c.feature});
    if (c.fatal) {
      EXPECT_THROW(platform.setup_kernel_config(kip(page)), Fake::Rebooted);
      // rfind from position 0 is a prefix test; the rest of the reboot prompt may follow.
      EXPECT_EQ(capture.lines().rfind(
                    "Kernel requires EL2 (virtualization) but running in EL1.\n\n\e[1mKey", 0),
                0u)
          << capture.lines();
    } else {
      EXPECT_NO_THROW(platform.setup_kernel_config(kip(page)));
      EXPECT_EQ(capture.lines(), "");
    }
  }
}

TEST_F(Kernel_config_test, ReleaseAddressZeroIsWrittenAfterABarrier) {
  Bytes options(192, 0xff);
  platform.setup_cpu_release_addr(reinterpret_cast<Kernel_options_page *>(options.data()));
  Bytes expected(192, 0xff);
  // 0x2c is no multiple of 8; the bytes 0x2c to 0x33 become zero and the 0xff on both sides must
  // survive.
  Fake::put(expected, 0x2c, 0, 8);
  EXPECT_EQ(options, expected);
  ASSERT_EQ(Fake::Machine::get().events.size(), 1u);
  EXPECT_EQ(Fake::Machine::get().events[0].kind, Fake::Event::Dmb_ish);
}

// The entry comes right after the caches are prepared (nothing written
// here, so only the instruction caches and the barriers).
TEST_F(Kernel_config_test, HandOffCallsTheEntryAndAReturningKernelEndsInTheExitPath) {
  // This list is global: ranges left by another test would add cache cleaning events ahead of the
  // first barrier and break the count of five.
  written_for_kernel.clear();
  EXPECT_THROW(platform.boot_kernel(0x10200080), Fake::Rebooted);
  using Fake::Event;
  const auto &ev = Fake::Machine::get().events;
  ASSERT_EQ(ev.size(), 5u);
  const Event::Kind kinds[] = {Event::Dsb_sy, Event::Ic_invalidate_all, Event::Dsb_sy, Event::Isb,
                               Event::Entry};
  for (unsigned i = 0; i < 5; ++i)
    EXPECT_EQ(ev[i].kind, kinds[i]) << i;
  EXPECT_EQ(ev[4].addr, 0x10200080u);
  EXPECT_EQ(capture.lines(), Fake::reboot_prompt_text);
}

TEST_F(Kernel_config_test, AKernelThatRunsNeverComesBack) {
  struct Kernel_runs {};
  // Throwing from the entry stands for a kernel that keeps the CPU: control leaves boot_kernel
  // without reaching what follows the call.
  Fake::Machine::get().entry_handler = [](uint64_t) { throw Kernel_runs{}; };
  EXPECT_THROW(platform.boot_kernel(0x10200080), Kernel_runs);
  EXPECT_EQ(platform.reboot_calls, 0u);
  EXPECT_EQ(capture.lines(), "");
}

}  // namespace
