/*
 * Checks that a register number shifted left and added to a base gives the address of an 8, 16 or
 * 32 bit access, and that each call makes one access of its own width. An echoing device mapped
 * into the fake machine ties the values read to their offsets, while the machine's event log shows
 * address, width and order.
 */
#include "uart/mmio_register_block.h"

#include <gtest/gtest.h>

#include "fakes/fake_machine.h"

namespace {

// Answers every read with a value derived from the offset, so a read that
// went to the wrong place returns the wrong value.
struct Echo_device : Fake::Mmio_device {
  uint32_t read(uint64_t offset, unsigned) override {
    return 0xa5000000u | static_cast<uint32_t>(offset);
  }
  void write(uint64_t, unsigned, uint32_t) override {}
};

struct Access_case {
  uint8_t shift;
  unsigned reg;
  uint64_t addr;
};

TEST(Mmio_register_block, OneAccessOfEachWidthAtBasePlusShiftedRegister) {
  const uint64_t base = 0xfe215040;
  // The address is base + (reg << shift): register 5 with shift 2 lands at 5 * 4 = 0x14, register
  // 7 with shift 3 at 7 * 8 = 0x38.
  const Access_case cases[] = {
      {0, 0, base}, {0, 0x2c, base + 0x2c}, {2, 5, base + 0x14}, {2, 0, base}, {3, 7, base + 0x38},
  };
  for (const auto &c : cases) {
    Fake::Machine_reset reset;
    Echo_device dev;
    Fake::Machine::get().map(base, 0x100, &dev);
    Mmio_register_block block(base, c.shift);
    SCOPED_TRACE(testing::Message() << "shift " << unsigned{c.shift} << " reg " << c.reg);

    EXPECT_EQ(block.address(c.reg), c.addr);
    uint32_t expected = 0xa5000000u | static_cast<uint32_t>(c.addr - base);
    EXPECT_EQ(block.read8(c.reg), expected & 0xff);
    EXPECT_EQ(block.read16(c.reg), expected & 0xffff);
    EXPECT_EQ(block.read32(c.reg), expected);
    block.write8(c.reg, 0x81);
    block.write16(c.reg, 0x8182);
    block.write32(c.reg, 0x81828384);

    const auto &ev = Fake::Machine::get().events;
    // ASSERT, not EXPECT, because the loop below indexes six events.
    ASSERT_EQ(ev.size(), 6u);
    const unsigned widths[] = {8, 16, 32, 8, 16, 32};
    const uint32_t written[] = {0x81, 0x8182, 0x81828384};
    for (unsigned i = 0; i < 6; ++i) {
      EXPECT_EQ(ev[i].kind, i < 3 ? Fake::Event::Read : Fake::Event::Write) << i;
      EXPECT_EQ(ev[i].addr, c.addr) << i;
      EXPECT_EQ(ev[i].width, widths[i]) << i;
      if (i >= 3) {
        EXPECT_EQ(ev[i].value, written[i - 3]) << i;
      }
    }
  }
}

}  // namespace
