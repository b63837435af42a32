#include "fakes/fake_videocore.h"

#include "address.h"

#include <string.h>

namespace Fake {

namespace {
constexpr uint64_t mbox_offset = 0xb880, mbox_size = 0x40;
constexpr uint64_t reg_read = 0x00, reg_status = 0x18, reg_write = 0x20;
constexpr uint32_t status_empty = 1u << 30;
constexpr uint64_t pm_offset = 0x100000, pm_size = 0x1000;
constexpr uint64_t pm_rstc = 0x1c, pm_wdog = 0x24;
}  // namespace

Videocore_mailbox::Videocore_mailbox(uint64_t peripheral_base) : base(peripheral_base) {
  Machine::get().map(base + mbox_offset, mbox_size, this);
}

Videocore_mailbox::~Videocore_mailbox() { Machine::get().unmap(this); }

uint32_t Videocore_mailbox::read(uint64_t offset, unsigned) {
  if (offset == reg_status) {
    if (replies.empty())
      return status_empty;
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
  bool refuse = (tag == 0x00010005 && refuse_memory) || (tag == 0x00010002 && refuse_revision);
  if (refuse) {
    buf[1] = 0x80000001;  // error parsing the request
    return;
  }
  tags_answered.push_back(tag);
  buf[1] = 0x80000000;
  buf[4] = 0x80000000 | 8;
  if (tag == 0x00010005) {
    buf[5] = ram_base;
    buf[6] = ram_size;
  } else if (tag == 0x00010002) {
    buf[5] = revision;
  }
}

Pm_watchdog::Pm_watchdog(uint64_t peripheral_base) {
  Machine::get().map(peripheral_base + pm_offset, pm_size, this);
}

Pm_watchdog::~Pm_watchdog() { Machine::get().unmap(this); }

uint32_t Pm_watchdog::read(uint64_t offset, unsigned) {
  if (offset == pm_rstc)
    return rstc;
  if (offset == pm_wdog)
    return wdog;
  return 0;
}

void Pm_watchdog::write(uint64_t offset, unsigned, uint32_t value) {
  writes.push_back({offset, value});
  if (offset == pm_rstc)
    rstc = value;
  else if (offset == pm_wdog)
    wdog = value;
}

}  // namespace Fake
