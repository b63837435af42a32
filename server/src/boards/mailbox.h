// One property request to the VideoCore firmware through the mailbox
// (channel 8, ARM to VideoCore).
#pragma once

#include <stdint.h>

#include "boards/mailbox_registers.h"

struct Mailbox_message {
  static constexpr uint32_t tag_arm_memory = Mailbox_registers::tag_arm_memory;
  static constexpr uint32_t tag_board_revision = Mailbox_registers::tag_board_revision;

  Mailbox_message(uint64_t peripheral_base, uint32_t tag);

  uint32_t value(unsigned i) const { return buffer[5 + i]; }

  uint64_t peripheral_base;
  // The request, and after mailbox_call the answer. The exchange itself
  // goes through a buffer the VideoCore can reach (mailbox_buffer).
  uint32_t buffer[8];
};

// True when the firmware answered with success.
bool mailbox_call(Mailbox_message &msg);

// The VideoCore takes the buffer's address in 32 bits. The buffer is the
// one at own (the loader's, 128-byte aligned) when all of it lies below
// 4 GiB; otherwise a page the firmware lends below 4 GiB, which
// return_mailbox_buffer gives back. Fatal when there is neither.
struct Mailbox_buffer {
  volatile uint32_t *words;
  bool lent;  // by the firmware
};
Mailbox_buffer mailbox_buffer(uintptr_t own);
void return_mailbox_buffer(const Mailbox_buffer &buffer);
