#include "ARCH-arm64/kernel_entry_caches.h"

#include <gtest/gtest.h>

#include "fakes/fake_machine.h"
#include "written_ranges.h"

namespace {

using Fake::Event;
using Machine::Sysreg;

// The line size is the CPU's smallest data cache line, 4 bytes shifted by
// CTR_EL0.DminLine (bits 19:16).
TEST(Kernel_entry_caches, LineSizeFromTheCacheTypeRegister) {
  Fake::Machine_reset reset;
  struct Case {
    uint64_t ctr, line;
  } cases[] = {{0x84448004, 64}, {0x8444c004, 64}, {0x84458004, 128}, {0x84428004, 16}, {0x0, 4}};
  for (const Case &c : cases) {
    Fake::Machine::get().set_sysreg(Sysreg::Ctr_el0, c.ctr);
    EXPECT_EQ(data_cache_line_size(), c.line) << std::hex << c.ctr;
  }
}

// Every range is cleaned, in order, with the CPU's line size; then the
// instruction caches are invalidated between barriers, and the last thing
// is the instruction barrier.
TEST(Kernel_entry_caches, CleansEveryRangeThenInvalidatesTheInstructionCaches) {
  Fake::Machine_reset reset;
  Fake::Machine::get().set_sysreg(Sysreg::Ctr_el0, 0x84458004);  // 128-byte lines
  Written_ranges ranges;
  ranges.note(0x10200000, 0x3000);
  ranges.note(0x10000000, 0x1000);
  ranges.note(0x10009000, 0x1801);
  prepare_caches_for_kernel(ranges);

  const auto &ev = Fake::Machine::get().events;
  ASSERT_EQ(ev.size(), 7u);
  const uint64_t cleaned[][2] = {
      {0x10000000, 0x10000fff}, {0x10009000, 0x1000a800}, {0x10200000, 0x10202fff}};
  for (unsigned i = 0; i < 3; ++i) {
    EXPECT_EQ(ev[i].kind, Event::Dc_clean_range) << i;
    EXPECT_EQ(ev[i].addr, cleaned[i][0]) << i;
    EXPECT_EQ(ev[i].last, cleaned[i][1]) << i;
    EXPECT_EQ(ev[i].value, 128u) << i;
  }
  EXPECT_EQ(ev[3].kind, Event::Dsb_sy);
  EXPECT_EQ(ev[4].kind, Event::Ic_invalidate_all);
  EXPECT_EQ(ev[5].kind, Event::Dsb_sy);
  EXPECT_EQ(ev[6].kind, Event::Isb);
}

}  // namespace
