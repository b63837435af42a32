// One property request to the VideoCore firmware through the mailbox
// (channel 8, ARM to VideoCore).
#pragma once

#include <stdint.h>

struct Mailbox_message {
  static constexpr uint32_t tag_arm_memory = 0x00010005;
  static constexpr uint32_t tag_board_revision = 0x00010002;

  Mailbox_message(uint64_t peripheral_base, uint32_t tag);

  uint32_t value(unsigned i) const { return buffer[5 + i]; }

  uint64_t peripheral_base;
  // The firmware reads and writes this in memory; it must lie below 4 GiB.
  alignas(128) volatile uint32_t buffer[8];
};

// True when the firmware answered with success.
bool mailbox_call(Mailbox_message &msg);
