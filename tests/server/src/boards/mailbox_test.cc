#include "boards/mailbox.h"

#include <gtest/gtest.h>

#include "fakes/fake_firmware.h"
#include "fakes/fake_videocore.h"
#include "fakes/recording_console.h"
#include "fakes/test_platform.h"

namespace {

using Fake::Event;

constexpr uint64_t peripheral_base = 0x3f000000;
// Pages the firmware lends, below 4 GiB: the host's own memory (the
// loader's buffer) lies above.
constexpr uint64_t firmware_pages = Fake::Firmware_scope::pages_base;

class Mailbox_test : public ::testing::Test {
protected:
  Fake::Machine_reset reset;
  Fake::Videocore_mailbox mailbox{peripheral_base};
  Fake::Firmware_scope fw;
  Fake::Firmware &firmware = fw.firmware;
};

TEST_F(Mailbox_test, AsksForArmMemoryAndReadsBothValueWords) {
  mailbox.ram_base = 0x1000;
  mailbox.ram_size = 0x3b400000;
  Mailbox_message msg(peripheral_base, Mailbox_message::tag_arm_memory);
  ASSERT_TRUE(mailbox_call(msg));
  EXPECT_EQ(msg.value(0), 0x1000u);
  EXPECT_EQ(msg.value(1), 0x3b400000u);
  EXPECT_EQ(msg.buffer[0], 32u);
  EXPECT_EQ(msg.buffer[2], 0x00010005u);
  EXPECT_EQ(msg.buffer[3], 8u);
  EXPECT_EQ(msg.buffer[7], 0u);
}

// The VideoCore reads and writes the buffer at the 32-bit address it is
// given: the exchange goes through a page the firmware lends below 4 GiB,
// cleaned before the request and invalidated after the answer, and the
// page goes back.
TEST_F(Mailbox_test, ExchangesThroughABufferBelow4GibCleanedAndInvalidated) {
  Mailbox_message msg(peripheral_base, Mailbox_message::tag_board_revision);
  ASSERT_TRUE(mailbox_call(msg));
  EXPECT_EQ(msg.value(0), 0xa02082u);
  EXPECT_EQ(mailbox.requests_without_clean, 0u);

  ASSERT_EQ(firmware.allocations.size(), 1u);
  EXPECT_EQ(firmware.allocations[0].how, AllocateMaxAddress);
  EXPECT_EQ(firmware.allocations[0].limit, 0xffffffffu);
  EXPECT_EQ(firmware.allocations[0].pages, 1u);
  EXPECT_EQ(firmware.pages_in_use(), 0u) << "the page is given back";

  auto &ev = Fake::Machine::get().events;
  ASSERT_GE(ev.size(), 8u);
  EXPECT_EQ(ev[0].kind, Event::Dsb_sy);
  EXPECT_EQ(ev[1].kind, Event::Dc_clean);
  EXPECT_EQ(ev[1].addr, firmware_pages);
  EXPECT_EQ(ev[2].kind, Event::Dsb_sy);
  EXPECT_EQ(ev[3].kind, Event::Write);
  EXPECT_EQ(ev[3].addr, peripheral_base + 0xb8a0);
  EXPECT_EQ(ev[3].value, firmware_pages | 8u);
  size_t n = ev.size();
  EXPECT_EQ(ev[n - 3].kind, Event::Dsb_sy);
  EXPECT_EQ(ev[n - 2].kind, Event::Dc_invalidate);
  EXPECT_EQ(ev[n - 2].addr, firmware_pages);
  EXPECT_EQ(ev[n - 1].kind, Event::Dsb_sy);
}

// The loader's own buffer when all of it lies below 4 GiB, else a page of
// the firmware's.
TEST_F(Mailbox_test, OwnBufferOnlyWhenItsLastByteIsBelow4Gib) {
  struct Case {
    uintptr_t own;
    bool lent;
  } cases[] = {
      {0x3aab9080, false}, {0xffffffe0, false},  // last byte 0xffffffff
      {0xfffffff0, true},  {0x100000000, true}, {0x7ffc12345600, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.own);
    firmware.allocations.clear();
    Mailbox_buffer b = mailbox_buffer(c.own);
    EXPECT_EQ(b.lent, c.lent);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b.words), c.lent ? firmware_pages : c.own);
    EXPECT_EQ(firmware.allocations.size(), c.lent ? 1u : 0u);
    return_mailbox_buffer(b);
    EXPECT_EQ(firmware.pages_in_use(), 0u);
  }
}

TEST_F(Mailbox_test, NoMemoryBelow4GibIsFatal) {
  Fake::Test_platform platform;
  Fake::Platform_scope scope{&platform};
  Fake::Console_capture capture;
  ASSERT_EQ(efi_support.allocate_pages(16, ~0ULL), firmware_pages);  // all of it
  Mailbox_message msg(peripheral_base, Mailbox_message::tag_arm_memory);
  EXPECT_THROW(mailbox_call(msg), Fake::Rebooted);
  EXPECT_EQ(capture.lines(), "VideoCore mailbox: no memory below 4 GiB for the request buffer\n" +
                                 Fake::reboot_prompt_text);
  EXPECT_TRUE(mailbox.tags_answered.empty());
}

TEST_F(Mailbox_test, WaitsWhileEmptyAndSkipsRepliesToOtherRequests) {
  mailbox.busy_polls = 3;
  mailbox.stale_reply_first = true;
  Mailbox_message msg(peripheral_base, Mailbox_message::tag_board_revision);
  ASSERT_TRUE(mailbox_call(msg));
  unsigned status_reads = 0, data_reads = 0;
  for (auto &e : Fake::Machine::get().events) {
    status_reads += e.kind == Event::Read && e.addr == peripheral_base + 0xb898;
    data_reads += e.kind == Event::Read && e.addr == peripheral_base + 0xb880;
  }
  EXPECT_EQ(data_reads, 2u);            // the stale reply, then ours
  EXPECT_EQ(status_reads, 3u + 1 + 1);  // busy polls, then one per reply
}

TEST_F(Mailbox_test, RefusalIsReportedAsFailure) {
  mailbox.refuse_memory = true;
  Mailbox_message msg(peripheral_base, Mailbox_message::tag_arm_memory);
  EXPECT_FALSE(mailbox_call(msg));
  EXPECT_EQ(msg.value(0), 0u);
  EXPECT_EQ(msg.value(1), 0u);
}

}  // namespace
