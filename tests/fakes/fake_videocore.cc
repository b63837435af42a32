#include "fakes/fake_videocore.h"

#include "address.h"
#include "boards/mailbox_registers.h"

#include <string.h>

namespace Fake {

namespace {
using namespace Mailbox_registers;
// Register offsets from the mapped block.
constexpr uint64_t reg_read = Mailbox_registers::read - block;
constexpr uint64_t reg_status = Mailbox_registers::status - block;
constexpr uint64_t reg_write = Mailbox_registers::write - block;
constexpr uint64_t pm_offset = 0x100000, pm_size = 0x1000;
constexpr uint64_t pm_rstc = 0x1c, pm_wdog = 0x24;
}  // namespace

Videocore_mailbox::Videocore_mailbox(uint64_t peripheral_base)
    : Peripheral_block(peripheral_base + block, block_size) {}

uint32_t Videocore_mailbox::read(uint64_t offset, unsigned) {
  if (offset == reg_status) {
    if (replies.empty())
      return status_empty;
    // With busy_polls at 2, two status reads report empty and the third returns 0. Only status
    // reads count down.
    if (polls_left) {
      --polls_left;
      return status_empty;
    }
    return 0;
  }
  if (offset == reg_read && !replies.empty()) {
    uint32_t v = replies.front();
    replies.erase(replies.begin());
    return v;
  }
  return 0;
}

void Videocore_mailbox::write(uint64_t offset, unsigned, uint32_t value) {
  if (offset == reg_write)
    answer(value);
}

void Videocore_mailbox::answer(uint32_t request) {
  uint32_t low = request & ~0xfu;
  uint32_t *buf = nullptr;
  auto &events = Machine::get().events;
  for (auto it = events.rbegin(); it != events.rend(); ++it)
    if (it->kind == Event::Dc_clean && it->addr == low) {
      buf = to_pointer<uint32_t>(it->addr);
      break;
    }
  if (stale_reply_first)
    replies.push_back(request ^ 0x100);
  replies.push_back(request);
  polls_left = busy_polls;
  if (!buf || (request & 0xf) != 8) {
    ++requests_without_clean;
    return;
  }
  uint32_t tag = buf[2];
  bool refuse =
      (tag == tag_arm_memory && refuse_memory) || (tag == tag_board_revision && refuse_revision);
  if (refuse) {
    buf[1] = 0x80000001;  // error parsing the request
    return;
  }
  tags_answered.push_back(tag);
  buf[1] = answer_success;
  buf[4] = 0x80000000 | 8;  // the answer's value length
  if (tag == tag_arm_memory) {
    buf[5] = ram_base;
    buf[6] = ram_size;
  } else if (tag == tag_board_revision) {
    buf[5] = revision;
  }
}

Pm_watchdog::Pm_watchdog(uint64_t peripheral_base)
    : Peripheral_block(peripheral_base + pm_offset, pm_size) {}

uint32_t Pm_watchdog::read(uint64_t offset, unsigned) {
  if (offset == pm_rstc)
    return rstc;
  if (offset == pm_wdog)
    return wdog;
  return 0;
}

void Pm_watchdog::write(uint64_t offset, unsigned, uint32_t value) {
  // Records writes to every offset in order, including those that change neither register.
  writes.push_back({offset, value});
  if (offset == pm_rstc)
    rstc = value;
  else if (offset == pm_wdog)
    wdog = value;
}

}  // namespace Fake
