/*
 * Runs the 16550 driver against a software model of the chip and checks the order and values of
 * its register accesses. Uart_rig supplies a driver already brought up; a test then seeds model
 * fields such as ier or lcr, makes a driver call and compares accesses() with a list built from R
 * and W. Bring-up and the bounded waits work on a bare Dev instead, and the long waits count
 * status reads rather than compare logs. An added or reordered access in the driver can therefore
 * fail a test even when the right bytes arrive.
 */
#include "uart/uart_16550.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/fake_uart_16550.h"
#include "fakes/uart_rig.h"
#include "uart/mmio_register_block.h"
#include "uefi/output.h"

namespace {

using Fake::Reg_access;
using Accesses = std::vector<Reg_access>;
using Dev = Fake::Uart_16550;

constexpr uint64_t uart_base = 0x3f215040;
constexpr unsigned shift = 2;
// Passed as mode or baud to set_mode, this leaves that setting as it is. It differs from baud 0,
// which does write a divisor.
constexpr unsigned long unchanged = Uart_16550::unchanged;
// Line status reads of the bounded waits.
constexpr unsigned long thr_bound = 3000001;
// A blocking write ends with this wait, after the last byte has been handed over.
constexpr unsigned long temt_bound = 5000001;

Reg_access R(unsigned reg, uint32_t value) { return Fake::reg_read(reg, value, 8); }
Reg_access W(unsigned reg, uint32_t value) { return Fake::reg_write(reg, value, 8); }

// Line status of an idle transmitter with no received byte waiting. Tests OR in Lsr_data_ready
// when input is pending.
constexpr uint8_t thr_empty = Dev::Lsr_thr_empty | Dev::Lsr_tx_empty;

// A 16550 model at uart_base with register shift 2, and a driver as the
// mini UART platform builds it (interrupt-enable value 0x08).
using Rig = Fake::Uart_rig<Dev, Uart_16550, &Dev::lsr_reads>;
struct Uart_rig : Rig {
  explicit Uart_rig(uint64_t divisor_base = 31250000, bool bring_up = true)
      : Rig(uart_base, shift, bring_up, divisor_base, 0, 0x08, 0) {}
};

TEST(Uart_16550, BringUpProgramsTheLineAndDrainsTheReceiver) {
  // Declared first so that it is destroyed last, after the model and the driver.
  Fake::Machine_reset reset;
  Dev dev{shift};
  dev.attach(uart_base);
  dev.msr = 0x10;
  // Queued before bring-up so that there is stale input to discard.
  dev.receive("xyz");
  Mmio_register_block regs{uart_base, shift};
  Uart_16550 uart(31250000, 0x08, 0x05, 0x06);

  EXPECT_TRUE(uart.bring_up(&regs));

  const uint8_t ready = Dev::Lsr_data_ready | thr_empty;
  // The constructor's 0x05 goes to IER, and its 0x06 appears in FCR as 0x07, with bit 0 added. The
  // single RBR read among the status registers takes 'x'; the drain loop then checks LSR before
  // each further byte, takes 'y' and 'z', and stops at the first status without data ready.
  EXPECT_EQ(dev.accesses(),
            (Accesses{W(Dev::Ier, 0x05), W(Dev::Mcr, 0x0b), W(Dev::Fcr, 0x07), W(Dev::Lcr, 0x03),
                      R(Dev::Msr, 0x10), R(Dev::Iir, 0xc1), R(Dev::Rbr, 'x'), R(Dev::Lsr, ready),
                      R(Dev::Lsr, ready), R(Dev::Rbr, 'y'), R(Dev::Lsr, ready), R(Dev::Rbr, 'z'),
                      R(Dev::Lsr, thr_empty)}));
  EXPECT_TRUE(dev.rx.empty());
}

TEST(Uart_16550, DrainStopsAfterItsBound) {
  Fake::Machine_reset reset;
  Dev dev{shift};
  // Ten bytes more than the loop may drain. One goes to the initial RBR read and 5,000,000 to the
  // loop, which leaves 9.
  dev.receive(std::string(5000010, 'n'));
  Fake::Direct_register_block regs(dev);
  Uart_16550 uart(0, 0, 0, 0);

  EXPECT_TRUE(uart.bring_up(&regs));

  // One read of each status register, then 5,000,000 bytes drained and a
  // last status read that only ends the loop.
  EXPECT_EQ(dev.rbr_reads, 1u + 5000000u);
  EXPECT_EQ(dev.lsr_reads, 1u + 5000001u);
  EXPECT_EQ(dev.rx.size(), 9u);
}

TEST(Uart_16550, SetModeWritesDivisorOnlyUnderTheLatch) {
  struct Case {
    uint64_t divisor_base;
    unsigned long mode, baud;
    uint16_t divisor;   // 0x5555: untouched
    Accesses expected;  // after reading LCR 0x1b
  };
  // The divisor is base / baud with the fraction dropped: 31250000 / 115200 is 271.27, so 271 =
  // 0x010f gives DLL 0x0f and DLM 0x01, while 542.53 gives 542, not 543. Baud 0 yields divisor 0
  // instead of a division by zero.
  const Case cases[] = {
      {31250000,
       3,
       115200,
       271,
       {W(Dev::Lcr, 0x9b), W(Dev::Dll, 0x0f), W(Dev::Dlm, 0x01), W(Dev::Lcr, 0x1b),
        W(Dev::Lcr, 3)}},
      // The mode cannot set the latch bit.
      {62500000,
       0x83,
       115200,
       542,
       {W(Dev::Lcr, 0x9b), W(Dev::Dll, 0x1e), W(Dev::Dlm, 0x02), W(Dev::Lcr, 0x1b),
        W(Dev::Lcr, 3)}},
      {31250000,
       unchanged,
       115200,
       271,
       {W(Dev::Lcr, 0x9b), W(Dev::Dll, 0x0f), W(Dev::Dlm, 0x01), W(Dev::Lcr, 0x1b)}},
      {31250000,
       3,
       0,
       0,
       {W(Dev::Lcr, 0x9b), W(Dev::Dll, 0), W(Dev::Dlm, 0), W(Dev::Lcr, 0x1b), W(Dev::Lcr, 3)}},
      {31250000, 3, unchanged, 0x5555, {W(Dev::Lcr, 3)}},
      {0, 3, 115200, 0x5555, {W(Dev::Lcr, 3)}},  // no divisor base
      {31250000, unchanged, unchanged, 0x5555, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "base " << c.divisor_base << " mode 0x" << std::hex << c.mode
                                    << " baud 0x" << c.baud);
    Uart_rig rig(c.divisor_base);
    // Setting the latch bit turns 0x1b into 0x9b. The old value must come back after the divisor
    // bytes even when a new mode follows, and when the mode is unchanged it is what remains.
    rig.dev.lcr = 0x1b;
    // Both halves start at 0x55, so a divisor that still reads 0x5555 was never written.
    rig.dev.dll = rig.dev.dlm = 0x55;

    EXPECT_TRUE(rig.uart.set_mode(c.mode, c.baud));

    Accesses expected = {R(Dev::Lcr, 0x1b)};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(rig.dev.accesses(), expected);
    EXPECT_EQ(rig.dev.divisor(), c.divisor);
    EXPECT_EQ(rig.dev.transmitted, "");
  }
}

TEST(Uart_16550, BlockingWriteMasksInterruptsAndWaitsForTransmitterEmpty) {
  Uart_rig rig;
  // High bits are set here to show that masking clears just the low four: 0xcb becomes 0xc0. The
  // full value returns only after the final transmitter-empty check.
  rig.dev.ier = 0xcb;
  EXPECT_EQ(rig.uart.write("hi", 2, true), 2);
  EXPECT_EQ(rig.dev.transmitted, "hi");
  EXPECT_EQ(rig.dev.accesses(),
            (Accesses{R(Dev::Ier, 0xcb), W(Dev::Ier, 0xc0), R(Dev::Lsr, thr_empty),
                      W(Dev::Thr, 'h'), R(Dev::Lsr, thr_empty), W(Dev::Thr, 'i'),
                      R(Dev::Lsr, thr_empty), W(Dev::Ier, 0xcb)}));
}

TEST(Uart_16550, NonBlockingWriteIntoFullHolderReturnsCountSoFar) {
  struct Case {
    uint64_t room;
    int written;
  };
  for (const Case c : {Case{0, 0}, Case{2, 2}}) {
    SCOPED_TRACE(c.room);
    Uart_rig rig;
    rig.dev.ier = 0x0b;
    rig.dev.tx_room = c.room;
    EXPECT_EQ(rig.uart.write("abcd", 4, false), c.written);
    EXPECT_EQ(rig.dev.transmitted, std::string("abcd", c.written));
    auto log = rig.dev.accesses();
    // Guards the log.size() - 2 index below, which would wrap around on a shorter log.
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[log.size() - 2], R(Dev::Lsr, 0));  // stopped at the first full status
    EXPECT_EQ(log.back(), W(Dev::Ier, 0x0b));
  }
}

TEST(Uart_16550, ZeroLengthWriteStillRestoresInterruptEnable) {
  struct Case {
    bool blocking;
    Accesses expected;
  };
  // With no bytes to send, the blocking form still waits for the transmitter to empty, hence its
  // one LSR read.
  const Case cases[] = {
      {false, {R(Dev::Ier, 0x09), W(Dev::Ier, 0x00), W(Dev::Ier, 0x09)}},
      {true, {R(Dev::Ier, 0x09), W(Dev::Ier, 0x00), R(Dev::Lsr, thr_empty), W(Dev::Ier, 0x09)}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.blocking);
    Uart_rig rig;
    rig.dev.ier = 0x09;
    EXPECT_EQ(rig.uart.write("", 0, c.blocking), 0);
    EXPECT_EQ(rig.dev.accesses(), c.expected);
  }
}

TEST(Uart_16550, BoundedWaitsGiveUpAfterTheirStatusReadsAndGoOn) {
  struct Case {
    const char *name;
    uint64_t room;
    bool never_idle;
    unsigned long lsr_reads;
    const char *sent;
    unsigned long dropped;
  };
  // A byte whose wait runs out is written anyway and still counted, so write returns 2 even when
  // the model drops both. Status reads in the first case are one per byte plus 5000001, or
  // 5000003; in the second, 2 * 3000001 + 5000001 = 11000003.
  const Case cases[] = {
      {"transmitter never empties", ~0ull, true, 2 + temt_bound, "ab", 0},
      // Each byte waits for the holding register, the end for the transmitter.
      {"holding register full for good", 0, false, 2 * thr_bound + temt_bound, "", 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Fake::Machine_reset reset;
    Dev dev;
    dev.ier = 0x01;
    dev.tx_room = c.room;
    dev.tx_never_idle = c.never_idle;
    Fake::Direct_register_block regs(dev);
    Uart_16550 uart(0, 0, 0x01, 0);
    EXPECT_TRUE(uart.bring_up(&regs));
    // Discards the reads made by bring-up so that the count covers the write alone.
    dev.lsr_reads = 0;

    EXPECT_EQ(uart.write("ab", 2, true), 2);

    EXPECT_EQ(dev.lsr_reads, c.lsr_reads);
    EXPECT_EQ(dev.transmitted, c.sent);
    EXPECT_EQ(dev.tx_dropped, c.dropped);
    EXPECT_EQ(dev.ier, 0x01);
  }
}

TEST(Uart_16550, ReadMasksInterruptsAroundTheReceiveBuffer) {
  Uart_rig rig;
  rig.dev.ier = 0x0d;
  // The hex escape ends at 'Q', which is not a hex digit, so this is two bytes. Sign-extended,
  // 0xe9 would come back as -23, and 0xff could not be told from the -1 that means no data.
  rig.dev.receive("\xe9Q");

  EXPECT_EQ(rig.uart.read_char(false), 0xe9);  // a byte, never negative
  EXPECT_EQ(rig.uart.read_char(true), 'Q');

  const uint8_t ready = Dev::Lsr_data_ready | thr_empty;
  // The non-blocking call polls LSR once before it touches IER; the blocking call masks straight
  // away. Both then check LSR again under the mask before reading RBR, and restore IER last.
  EXPECT_EQ(rig.dev.accesses(),
            (Accesses{R(Dev::Lsr, ready), R(Dev::Ier, 0x0d), W(Dev::Ier, 0x00), R(Dev::Lsr, ready),
                      R(Dev::Rbr, 0xe9), W(Dev::Ier, 0x0d), R(Dev::Ier, 0x0d), W(Dev::Ier, 0x00),
                      R(Dev::Lsr, ready), R(Dev::Rbr, 'Q'), W(Dev::Ier, 0x0d)}));
}

TEST(Uart_16550, NonBlockingReadWithNothingPendingReturnsMinusOne) {
  Uart_rig rig;
  rig.dev.ier = 0x0d;
  EXPECT_EQ(rig.uart.char_ready(), 0);
  EXPECT_EQ(rig.uart.read_char(false), -1);
  // One status read per call and no IER access: an empty receiver is reported before any masking.
  EXPECT_EQ(rig.dev.accesses(), (Accesses{R(Dev::Lsr, thr_empty), R(Dev::Lsr, thr_empty)}));
  rig.dev.receive("k");
  EXPECT_NE(rig.uart.char_ready(), 0);
}

TEST(Uart_16550, ShutDownResetsModemFifoLineAndInterrupts) {
  Uart_rig rig;
  rig.uart.shut_down();
  EXPECT_EQ(rig.dev.accesses(),
            (Accesses{W(Dev::Mcr, 0x06), W(Dev::Fcr, 0), W(Dev::Lcr, 0), W(Dev::Ier, 0)}));
}

TEST(Uart_16550, SetRxInterruptReturnsThePreviousReceiveBit) {
  struct Case {
    bool enable;
    uint8_t before, after;
    bool was_on;
  };
  // Only bit 0 may change, so 0x0f becomes 0x0e and 0x08 becomes 0x09. The register is written
  // back even when the bit already has the wanted value.
  const Case cases[] = {{true, 0x08, 0x09, false},
                        {false, 0x0f, 0x0e, true},
                        {true, 0x01, 0x01, true},
                        {false, 0x00, 0x00, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.enable << " from " << unsigned{c.before});
    Uart_rig rig;
    rig.dev.ier = c.before;
    EXPECT_EQ(rig.uart.set_rx_interrupt(c.enable), c.was_on);
    EXPECT_EQ(rig.dev.accesses(), (Accesses{R(Dev::Ier, c.before), W(Dev::Ier, c.after)}));
  }
}

TEST(Uart_16550, AsCurrentConsoleGetsCarriageReturnBeforeLineFeed) {
  Uart_rig rig;
  // Flushes earlier output to the previous console, so that it cannot end up in the transmitted
  // text.
  rt::fflush_stdout();
  Console *previous = rt::get_console();
  rt::set_console(&rig.uart);
  rt::printf("a\nb");
  // Must come before the console is switched back, or buffered text could go to the wrong one. The
  // switch itself is needed because rig.uart dies with this test.
  rt::fflush_stdout();
  rt::set_console(previous);
  EXPECT_EQ(rig.dev.transmitted, "a\r\nb");
}

}  // namespace
