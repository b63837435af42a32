/*
 * Asks the board's mailbox for its memory and revision and turns the answers into a map of
 * physical RAM. query_board picks register addresses by CPU and sends both queries through one
 * shared message buffer before it fills the map. bounded_ram cuts such a map to a byte limit, and
 * in_ram tests addresses against it, so in_ram accepts nothing until the map is filled.
 */
#include "board.h"

#include "boards/mailbox_registers.h"
#include "mmio.h"
#include "sysreg.h"

namespace kernel {
namespace {

using namespace Mailbox_registers;
constexpr unsigned mailbox_polls = 10000000;

// The alignment keeps the low address bits zero, which leaves room for the channel number in the
// request word.
alignas(128) volatile uint32_t message[8];

bool mailbox_query(uint64_t periph, uint32_t tag, uint32_t *w5, uint32_t *w6) {
  message[0] = 32;
  message[1] = 0;
  message[2] = tag;
  message[3] = 8;
  message[4] = 0;
  message[5] = 0;
  message[6] = 0;
  message[7] = 0;
  auto buf = reinterpret_cast<uint64_t>(&message[0]);
  // The device reads memory, not the CPU's cache, so the message must be written back before the
  // request goes out.
  guest::dcache_clean_invalidate(buf, buf + sizeof(message));

  unsigned polls = 0;
  while ((guest::mmio_read32(periph + status) & status_full) && ++polls < mailbox_polls) {
  }
  uint32_t request = static_cast<uint32_t>(buf) | channel_property;
  guest::mmio_write32(periph + Mailbox_registers::write, request);
  for (;;) {
    // The poll count carries on from the wait above, so both waits share one budget. On a timeout
    // w5 and w6 stay unwritten.
    while (guest::mmio_read32(periph + status) & status_empty)
      if (++polls >= mailbox_polls)
        return false;
    // An answer that doesn't echo this request is read and dropped.
    if (guest::mmio_read32(periph + Mailbox_registers::read) == request)
      break;
  }
  // Discards cached lines so that the reads below see the device's answer.
  guest::dcache_clean_invalidate(buf, buf + sizeof(message));
  *w5 = message[5];
  *w6 = message[6];
  return message[1] == answer_success;
}

void add(Ram_map &map, uint64_t first, uint64_t last) {
  if (map.count < Ram_map::capacity)
    map.range[map.count++] = Range{first, last};
}

// With bit 23 set, bits 20 to 22 hold the size code: 0xC03111 has code 4, and 256 << 4 is 4096.
unsigned revision_megabytes(uint32_t rev) {
  if (rev & (1u << 23)) {
    unsigned code = (rev >> 20) & 7;
    return code <= 5 ? 256u << code : 256;
  }
  // Old-style codes: the 512 MB boards.
  bool big = (rev >= 0x0D && rev <= 0x11) || rev == 0x13 || rev == 0x14;
  return big ? 512 : 256;
}

}  // namespace

// Whole ranges while the total stays within the bound, then the part that
// still fits.
Ram_map bounded_ram(const Ram_map &in, uint64_t max_bytes) {
  Ram_map out;
  uint64_t total = 0;
  for (unsigned i = 0; i < in.count; ++i) {
    Range r = in.range[i];
    if (total >= max_bytes)
      break;
    uint64_t size = r.last - r.first + 1;
    if (total + size > max_bytes)
      r.last = r.first + (max_bytes - total) - 1;
    total += r.last - r.first + 1;
    add(out, r.first, r.last);
  }
  return out;
}

bool cpu_is_cortex_a76() {
  return (guest::read_midr() & guest::midr_part_mask) == guest::midr_cortex_a76;
}

bool query_board(Board &b) {
  b.cortex_a72 = (guest::read_midr() & guest::midr_part_mask) == guest::midr_cortex_a72;
  uint64_t periph = b.cortex_a72 ? 0xFE000000 : 0x3F000000;
  b.uart_base = periph + 0x215040;
  b.uart_rate = b.cortex_a72 ? 62500000 : 31250000;
  b.uart_irq = b.cortex_a72 ? 125 : 29;
  b.uart_baud = 115200;
  b.uart_shift = 2;

  uint32_t unused;
  bool ram = mailbox_query(periph, tag_arm_memory, &b.ram_base, &b.ram_size);
  bool rev = mailbox_query(periph, tag_board_revision, &b.revision, &unused);
  b.mailbox_ok = ram && rev;
  if (!b.mailbox_ok)
    return false;

  b.physical.count = 0;
  add(b.physical, b.ram_base, uint32_t(b.ram_base + b.ram_size - 1));
  b.revision_mb = revision_megabytes(b.revision);
  uint64_t high = (b.revision & 0xF) == 4 ? 0x4C000000 : 0x40200000;
  if (b.revision_mb == 8192) {
    add(b.physical, high, 0xFBFFFFFF);
    add(b.physical, 0x100000000, 0x1FFFFFFFF);
  } else if (b.revision_mb == 4096) {
    add(b.physical, high, 0xFBFFFFFF);
  } else if (b.revision_mb == 2048) {
    add(b.physical, high, 0x7FFFFFFF);
  }
  return true;
}

bool in_ram(const Board &b, uint64_t addr, uint64_t size) {
  // The last test rejects ranges that wrap past the top of the address space, which could
  // otherwise pass the comparison below.
  if (addr == 0 || size == 0 || addr + size < addr)
    return false;
  for (unsigned i = 0; i < b.physical.count; ++i)
    if (addr >= b.physical.range[i].first && addr + size - 1 <= b.physical.range[i].last)
      return true;
  return false;
}

}  // namespace kernel
