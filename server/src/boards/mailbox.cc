#include "boards/mailbox.h"

#include "hw/machine.h"

namespace {

constexpr uint64_t mbox_read = 0xb880;
constexpr uint64_t mbox_status = 0xb898;
constexpr uint64_t mbox_write = 0xb8a0;
constexpr uint32_t status_empty = 1u << 30;
constexpr uint32_t channel_property = 8;
constexpr uint32_t answer_success = 0x80000000;

}  // namespace

Mailbox_message::Mailbox_message(uint64_t base, uint32_t tag) : peripheral_base(base) {
  buffer[0] = sizeof buffer;  // total size in bytes
  buffer[1] = 0;              // request
  buffer[2] = tag;
  buffer[3] = 8;              // value buffer size
  buffer[4] = 0;              // tag request
  buffer[5] = 0;
  buffer[6] = 0;
  buffer[7] = 0;              // end tag
}

bool mailbox_call(Mailbox_message &msg) {
  uintptr_t addr = reinterpret_cast<uintptr_t>(msg.buffer);
  Machine::dsb_sy();
  Machine::dcache_clean_poc(addr);
  Machine::dsb_sy();

  uint32_t request = static_cast<uint32_t>(addr) | channel_property;
  Machine::mmio_write32(msg.peripheral_base + mbox_write, request);
  for (;;) {
    do
      Machine::dsb_sy();
    while (Machine::mmio_read32(msg.peripheral_base + mbox_status) & status_empty);
    if (Machine::mmio_read32(msg.peripheral_base + mbox_read) == request)
      break;
  }

  Machine::dsb_sy();
  Machine::dcache_invalidate_poc(addr);
  Machine::dsb_sy();
  return msg.buffer[1] == answer_success;
}
