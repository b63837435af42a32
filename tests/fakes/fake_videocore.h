// The VideoCore side of a Raspberry Pi: the property mailbox (answering the
// ARM memory and board revision tags) and the power-management watchdog.
//
// Like the real firmware, the mailbox reads the request from memory at the
// 32-bit address written to its register, so it only sees a buffer below
// 4 GiB whose cache line the loader cleaned: it finds the buffer among the
// machine's recent cache-clean events by that address.
#pragma once

#include <stdint.h>

#include <vector>

#include "fakes/fake_machine.h"

namespace Fake {

// A device of the VideoCore's peripherals: mapped in the fake machine at
// its place from the peripheral base while it lives.
class Peripheral_block : public Mmio_device {
public:
  ~Peripheral_block() override { Machine::get().unmap(this); }

protected:
  Peripheral_block(uint64_t address, uint64_t size) { Machine::get().map(address, size, this); }
};

class Videocore_mailbox : public Peripheral_block {
public:
  // Maps the mailbox registers at peripheral_base + 0xb880.
  explicit Videocore_mailbox(uint64_t peripheral_base);

  uint32_t read(uint64_t offset, unsigned width) override;
  void write(uint64_t offset, unsigned width, uint32_t value) override;

  uint32_t ram_base = 0, ram_size = 0x3c000000, revision = 0xa02082;
  bool refuse_memory = false, refuse_revision = false;
  // Status reads that report "nothing to read" before each answer shows.
  unsigned busy_polls = 0;
  // A stale value read before the answer (a reply for another request).
  bool stale_reply_first = false;

  std::vector<uint32_t> tags_answered;
  // Requests whose buffer it could not read: not cleaned, or above 4 GiB.
  unsigned requests_without_clean = 0;

private:
  void answer(uint32_t request);
  std::vector<uint32_t> replies;
  unsigned polls_left = 0;
};

class Pm_watchdog : public Peripheral_block {
public:
  // Maps the PM registers at peripheral_base + 0x100000 (one page).
  explicit Pm_watchdog(uint64_t peripheral_base);

  uint32_t read(uint64_t offset, unsigned width) override;
  void write(uint64_t offset, unsigned width, uint32_t value) override;

  uint32_t rstc = 0x00000130;  // reset control, with some bits set
  uint32_t wdog = 0;
  std::vector<std::pair<uint64_t, uint32_t>> writes;  // (offset, value)
};

}  // namespace Fake
