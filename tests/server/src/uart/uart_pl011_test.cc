/*
 * Runs the PL011 driver against a register model and, in many tests, compares the whole recorded
 * access list, so order and values count as much as results. A rig couples the two and by default
 * has brought the UART up before the test body starts. Input is queued with receive(), output
 * collects in transmitted, and tx_room and tx_never_idle stall the transmitter. Tests about
 * waiting count flag register reads, because the driver polls there.
 */
#include "uart/uart_pl011.h"

#include <gtest/gtest.h>

#include <vector>

#include "fakes/fake_pl011.h"
#include "fakes/uart_rig.h"
#include "uart/mmio_register_block.h"

namespace {

using Fake::Pl011;
using Fake::Reg_access;
using Accesses = std::vector<Reg_access>;

constexpr uint64_t uart_base = 0x107d001000;
constexpr unsigned long bound = 3000001;  // status reads of one bounded wait

Reg_access R(unsigned reg, uint32_t value) { return Fake::reg_read(reg, value, 32); }
Reg_access W(unsigned reg, uint32_t value) { return Fake::reg_write(reg, value, 32); }

// A PL011 model at uart_base and a driver with the given input clock.
using Rig = Fake::Uart_rig<Pl011, Uart_pl011, &Pl011::fr_reads>;
// With bring_up left true, the accesses of bring-up are not in the log, so the expected lists
// begin with the first access of the call under test.
struct Pl011_rig : Rig {
  explicit Pl011_rig(uint32_t clock, bool bring_up = true) : Rig(uart_base, 0, bring_up, clock) {}
};

// A PL011 takes over a new divisor only with a write to LCR_H, so that write has to follow FBRD
// and IBRD. 48000000 * 4 / 115200 gives 1666, which is 26 * 64 + 2. The closing flag read is the
// wait for idle, satisfied at once.
TEST(Uart_pl011, BringUpEnablesSetsLineAndMasksInterrupts) {
  struct Case {
    uint32_t clock;
    Accesses expected;
  };
  const Case cases[] = {
      // 48 MHz at 115200 baud: divisor 1666/64, FBRD written first.
      {48000000,
       {W(Pl011::Cr, 0x301), W(Pl011::Fbrd, 2), W(Pl011::Ibrd, 26), W(Pl011::Lcr_h, 0x60),
        W(Pl011::Imsc, 0), R(Pl011::Fr, Pl011::Fr_rx_empty)}},
      // Clock 0: the firmware's baud rate stays.
      {0,
       {W(Pl011::Cr, 0x301), W(Pl011::Lcr_h, 0x60), W(Pl011::Imsc, 0),
        R(Pl011::Fr, Pl011::Fr_rx_empty)}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.clock);
    Pl011_rig rig(c.clock, false);
    EXPECT_TRUE(rig.uart.bring_up(&rig.regs));
    EXPECT_EQ(rig.dev.accesses(), c.expected);
  }
}

TEST(Uart_pl011, SetModeReprogramsBaudWhileDisabled) {
  struct Case {
    uint32_t clock;
    unsigned long baud;
    bool writes_divisor;
    uint32_t ibrd, fbrd;
  };
  const Case cases[] = {
      {48000000, 115200, true, 26, 2},    {48000000, 9600, true, 312, 32},
      {1200000000, 115200, true, 68, 31},  // clock * 4 wraps in 32 bits
      {48000000, 0, true, 0, 0},           // no division by zero
      {0, 115200, false, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.clock << " Hz, " << c.baud << " baud");
    Pl011_rig rig(c.clock);
    // Differs from the 0x301 that bring-up writes, so the last expected access proves that
    // set_mode() restores the value it read and not a constant.
    rig.dev.cr = 0x381;  // as the firmware left it

    EXPECT_TRUE(rig.uart.set_mode(3, c.baud));

    Accesses expected = {R(Pl011::Cr, 0x381), W(Pl011::Cr, 0)};
    if (c.writes_divisor) {
      expected.push_back(W(Pl011::Fbrd, c.fbrd));
      expected.push_back(W(Pl011::Ibrd, c.ibrd));
    }
    expected.push_back(W(Pl011::Lcr_h, 0x70));
    expected.push_back(W(Pl011::Cr, 0x381));
    EXPECT_EQ(rig.dev.accesses(), expected);
  }
}

// Error flags sit above the character: framing error 0x1 becomes bit 8, so 'A' (0x41) is returned
// as 0x141. 0xe9 must stay positive, since -1 means no input.
TEST(Uart_pl011, ReadReturnsDataRegisterWithErrorsAndClearsThem) {
  Pl011_rig rig(0);
  rig.dev.receive("A", 0x1);  // framing error
  rig.dev.receive("\xe9");

  EXPECT_EQ(rig.uart.read_char(false), 0x141);
  EXPECT_EQ(rig.dev.ecr_writes, std::vector<uint32_t>{0xff});
  EXPECT_EQ(rig.dev.rsr, 0u);
  EXPECT_EQ(rig.uart.read_char(true), 0xe9);
  EXPECT_EQ(rig.dev.accesses(),
            (Accesses{R(Pl011::Fr, 0), R(Pl011::Dr, 0x141), W(Pl011::Ecr, 0xff), R(Pl011::Fr, 0),
                      R(Pl011::Dr, 0xe9), W(Pl011::Ecr, 0xff)}));
}

TEST(Uart_pl011, NonBlockingReadWithNothingPendingReturnsMinusOne) {
  Pl011_rig rig(0);
  EXPECT_EQ(rig.uart.char_ready(), 0);
  EXPECT_EQ(rig.uart.read_char(false), -1);
  for (const auto &a : rig.dev.accesses())
    EXPECT_EQ(a.reg, unsigned{Pl011::Fr}) << a;
  rig.dev.receive("x");
  EXPECT_NE(rig.uart.char_ready(), 0);
}

TEST(Uart_pl011, BlockingWriteSendsEveryByteThenWaitsForIdle) {
  Pl011_rig rig(0);
  EXPECT_EQ(rig.uart.write("hi\n", 3, true), 3);
  EXPECT_EQ(rig.dev.transmitted, "hi\n");
  const uint32_t idle = Pl011::Fr_rx_empty;
  EXPECT_EQ(rig.dev.accesses(),
            (Accesses{R(Pl011::Fr, idle), W(Pl011::Dr, 'h'), R(Pl011::Fr, idle), W(Pl011::Dr, 'i'),
                      R(Pl011::Fr, idle), W(Pl011::Dr, '\n'), R(Pl011::Fr, idle)}));
}

TEST(Uart_pl011, NonBlockingWriteIntoFullFifoReturnsCountSoFar) {
  struct Case {
    // Bytes the transmitter takes before it reports full. Room for 2 costs 2 * 2 + 1 = 5 flag
    // reads, the last one finding the FIFO full; room for 4 costs 4 * 2 = 8.
    uint64_t room;
    int written;
    unsigned long fr_reads;  // a check and a satisfied wait per byte sent
  };
  for (const Case c : {Case{0, 0, 1}, Case{2, 2, 5}, Case{4, 4, 8}}) {
    SCOPED_TRACE(c.room);
    Pl011_rig rig(0);
    rig.dev.tx_room = c.room;
    EXPECT_EQ(rig.uart.write("abcd", 4, false), c.written);
    EXPECT_EQ(rig.dev.transmitted, std::string("abcd", c.written));
    // Gave up at the first full flag, no wait for idle at the end.
    EXPECT_EQ(rig.dev.fr_reads, c.fr_reads);
  }
}

// A stalled transmitter must not hang the caller: each wait ends after bound reads, and write()
// still returns 2 even if both bytes were dropped.
TEST(Uart_pl011, BoundedWaitsGiveUpAfterTheirStatusReadsAndGoOn) {
  struct Case {
    const char *name;
    uint64_t room;
    bool never_idle;
    bool bring_up;  // otherwise a blocking write of "ab"
    unsigned long fr_reads;
    const char *sent;
    unsigned long dropped;  // bytes written into the full FIFO anyway
  };
  const Case cases[] = {
      {"bring-up, transmitter never idle", ~0ull, true, true, bound, "", 0},
      {"write, transmitter never idle", ~0ull, true, false, 2 + bound, "ab", 0},
      // Each byte waits for room, the end waits for idle.
      {"write, FIFO full for good", 0, false, false, 3 * bound, "", 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Fake::Machine_reset reset;
    Pl011 dev;
    dev.tx_room = c.room;
    dev.tx_never_idle = c.never_idle;
    Fake::Direct_register_block regs(dev);
    Uart_pl011 uart(0);
    EXPECT_TRUE(uart.bring_up(&regs));
    if (!c.bring_up) {
      // Bring-up polls the flags too; its reads must not count towards those of write().
      dev.fr_reads = 0;
      EXPECT_EQ(uart.write("ab", 2, true), 2);
    }
    EXPECT_EQ(dev.fr_reads, c.fr_reads);
    EXPECT_EQ(dev.transmitted, c.sent);
    EXPECT_EQ(dev.tx_dropped, c.dropped);
  }
}

// Masking comes before clearing, so an interrupt arriving between the two steps is not signalled.
TEST(Uart_pl011, ShutDownMasksClearsAndDisables) {
  Pl011_rig rig(0);
  rig.uart.shut_down();
  EXPECT_EQ(rig.dev.accesses(),
            (Accesses{W(Pl011::Imsc, 0), W(Pl011::Icr, 0xffff), W(Pl011::Cr, 0)}));
}

// 0x50 holds the receive and receive timeout bits: enabling turns 0x002 into 0x052, disabling
// turns 0x7ff into 0x7af. ICR gets 0xffaf, all 16 bits except these, so a pending receive
// interrupt is not cleared.
TEST(Uart_pl011, SetRxInterruptChangesOnlyReceiveMaskBits) {
  struct Case {
    bool enable;
    uint32_t before, after;
  };
  const Case cases[] = {
      {true, 0x002, 0x052}, {false, 0x7ff, 0x7af}, {true, 0x050, 0x050}, {false, 0x000, 0x000}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.enable << " from " << c.before);
    Pl011_rig rig(0);
    rig.dev.imsc = c.before;
    EXPECT_TRUE(rig.uart.set_rx_interrupt(c.enable));
    EXPECT_EQ(rig.dev.accesses(), (Accesses{W(Pl011::Icr, 0xffaf), W(Pl011::Ecr, 0xff),
                                            R(Pl011::Imsc, c.before), W(Pl011::Imsc, c.after)}));
  }
}

}  // namespace
