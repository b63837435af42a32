#include "boards/mailbox.h"

#include <gtest/gtest.h>

#include "fakes/fake_videocore.h"

namespace {

using Fake::Event;

constexpr uint64_t peripheral_base = 0x3f000000;

class Mailbox_test : public ::testing::Test {
protected:
  Fake::Machine_reset reset;
  Fake::Videocore_mailbox mailbox{peripheral_base};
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

TEST_F(Mailbox_test, CleansBeforeWritingAndInvalidatesAfterTheAnswer) {
  Mailbox_message msg(peripheral_base, Mailbox_message::tag_board_revision);
  ASSERT_TRUE(mailbox_call(msg));
  EXPECT_EQ(msg.value(0), 0xa02082u);

  uintptr_t buf = reinterpret_cast<uintptr_t>(msg.buffer);
  EXPECT_EQ(buf % 128, 0u);
  auto &ev = Fake::Machine::get().events;
  ASSERT_GE(ev.size(), 8u);
  EXPECT_EQ(ev[0].kind, Event::Dsb_sy);
  EXPECT_EQ(ev[1].kind, Event::Dc_clean);
  EXPECT_EQ(ev[1].addr, buf);
  EXPECT_EQ(ev[2].kind, Event::Dsb_sy);
  EXPECT_EQ(ev[3].kind, Event::Write);
  EXPECT_EQ(ev[3].addr, peripheral_base + 0xb8a0);
  EXPECT_EQ(ev[3].value, (static_cast<uint32_t>(buf) | 8u));
  size_t n = ev.size();
  EXPECT_EQ(ev[n - 3].kind, Event::Dsb_sy);
  EXPECT_EQ(ev[n - 2].kind, Event::Dc_invalidate);
  EXPECT_EQ(ev[n - 2].addr, buf);
  EXPECT_EQ(ev[n - 1].kind, Event::Dsb_sy);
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
  EXPECT_EQ(data_reads, 2u);          // the stale reply, then ours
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
