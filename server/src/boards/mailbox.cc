#include "boards/mailbox.h"

#include "address.h"
#include "hw/machine.h"
#include "panic.h"
#include "uefi/efi_support.h"

namespace {

using namespace Mailbox_registers;

constexpr unsigned words = 8;
constexpr uint64_t last_32bit_address = 0xffffffff;

// In the loader's image; one cache line on every line size up to 128 bytes.
alignas(128) uint32_t own_buffer[words];

}  // namespace

// The value area is words 5 and 6, where value(0) and value(1) find the answer. It starts as zero.
Mailbox_message::Mailbox_message(uint64_t base, uint32_t tag) : peripheral_base(base) {
  buffer[0] = sizeof buffer;  // total size in bytes
  buffer[1] = 0;              // request
  buffer[2] = tag;
  buffer[3] = 8;  // value buffer size
  buffer[4] = 0;  // tag request
  buffer[5] = 0;
  buffer[6] = 0;
  buffer[7] = 0;  // end tag
}

Mailbox_buffer mailbox_buffer(uintptr_t own) {
  // The last start address that fits is 0xffffffe0, since the buffer takes 32 bytes.
  if (own <= last_32bit_address - (words * sizeof(uint32_t) - 1))
    return {to_pointer<volatile uint32_t>(own), false};
  uint64_t page = efi_support.allocate_pages(1, last_32bit_address);
  if (!page)
    panic("VideoCore mailbox: no memory below 4 GiB for the request buffer");
  return {to_pointer<volatile uint32_t>(page), true};
}

void return_mailbox_buffer(const Mailbox_buffer &buffer) {
  if (buffer.lent)
    efi_support.free_pages(to_address(buffer.words), 1);
}

bool mailbox_call(Mailbox_message &msg) {
  Mailbox_buffer buffer = mailbox_buffer(to_address(own_buffer));
  for (unsigned i = 0; i < words; ++i)
    buffer.words[i] = msg.buffer[i];
  uintptr_t addr = to_address(buffer.words);
  Machine::dsb_sy();
  Machine::dcache_clean_poc(addr);
  Machine::dsb_sy();

  uint32_t request = static_cast<uint32_t>(addr) | channel_property;
  Machine::mmio_write32(msg.peripheral_base + Mailbox_registers::write, request);
  for (;;) {
    do
      Machine::dsb_sy();
    while (Machine::mmio_read32(msg.peripheral_base + status) & status_empty);
    if (Machine::mmio_read32(msg.peripheral_base + Mailbox_registers::read) == request)
      break;
  }

  Machine::dsb_sy();
  Machine::dcache_invalidate_poc(addr);
  Machine::dsb_sy();
  for (unsigned i = 0; i < words; ++i)
    msg.buffer[i] = buffer.words[i];
  return_mailbox_buffer(buffer);
  return msg.buffer[1] == answer_success;
}
