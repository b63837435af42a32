/*
 * Stands in for the hardware layer on the host. The functions in namespace Machine forward to the
 * single Fake::Machine, which logs barriers, cache operations, calls and device accesses in one
 * event list, so tests can check their order relative to each other. Device accesses go to the
 * device mapped at the address. State lasts from test to test until reset() is called.
 */
#include "fakes/fake_machine.h"

#include <stdio.h>

uintptr_t host_memory_offset = 0;

namespace Fake {

Machine &Machine::get() {
  static Machine machine;
  return machine;
}

void Machine::reset() {
  for (auto &r : sysregs)
    r = 0;
  // Set after the loop, which would otherwise clear it.
  set_sysreg(::Machine::Sysreg::Ctr_el0, 0x84448004);
  mappings.clear();
  events.clear();
  smc_handler = nullptr;
  hvc_handler = nullptr;
  stack_pointer = 0;
  entry_handler = nullptr;
  mmio_budget = 0;
}

// A budget of 0 means no limit. A budget of 3 lets two accesses pass and throws on the third; it
// is then 0, so later accesses are unlimited.
void Machine::spend_budget() {
  if (mmio_budget && --mmio_budget == 0)
    throw Mmio_budget_spent{};
}

void Machine::map(uint64_t base, uint64_t size, Mmio_device *device) {
  mappings.push_back({base, size, device});
}

void Machine::unmap(Mmio_device *device) {
  for (auto it = mappings.begin(); it != mappings.end();)
    it = it->device == device ? mappings.erase(it) : it + 1;
}

static std::string hex(uint64_t v) {
  char buf[32];
  snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
  return buf;
}

uint32_t Machine::mmio_read(uint64_t addr, unsigned width) {
  spend_budget();
  // The first mapping that holds the address wins. Subtracting the base avoids the overflow that
  // base + size could have at the top of the address space.
  for (auto &m : mappings)
    if (addr >= m.base && addr - m.base < m.size) {
      uint32_t v = m.device->read(addr - m.base, width);
      events.push_back({Event::Read, addr, v, width});
      return v;
    }
  throw Unmapped_mmio("MMIO read of unmapped address " + hex(addr));
}

void Machine::mmio_write(uint64_t addr, unsigned width, uint32_t value) {
  spend_budget();
  for (auto &m : mappings)
    if (addr >= m.base && addr - m.base < m.size) {
      // Logged before the device acts, so the write is on record even if the device throws; a read
      // is logged afterwards because its value comes from the device.
      events.push_back({Event::Write, addr, value, width});
      m.device->write(addr - m.base, width, value);
      return;
    }
  throw Unmapped_mmio("MMIO write of unmapped address " + hex(addr));
}

}  // namespace Fake

namespace Machine {

using Fake::Event;

uint64_t read_sysreg(Sysreg reg) { return Fake::Machine::get().sysreg(reg); }

void dsb_sy() { Fake::Machine::get().events.push_back({Event::Dsb_sy}); }
void dmb_ish() { Fake::Machine::get().events.push_back({Event::Dmb_ish}); }
void isb() { Fake::Machine::get().events.push_back({Event::Isb}); }
void dcache_clean_poc(uintptr_t addr) {
  Fake::Machine::get().events.push_back({Event::Dc_clean, addr});
}
void dcache_invalidate_poc(uintptr_t addr) {
  Fake::Machine::get().events.push_back({Event::Dc_invalidate, addr});
}
void dcache_clean_poc_range(uintptr_t first, uintptr_t last, uint64_t line_size) {
  // Reuses the event's value field for the line size, cut to 32 bits; the width is 0 and the last
  // address goes in the final field.
  Fake::Machine::get().events.push_back(
      {Event::Dc_clean_range, first, static_cast<uint32_t>(line_size), 0, last});
}
void icache_invalidate_all() { Fake::Machine::get().events.push_back({Event::Ic_invalidate_all}); }

uint64_t smc(uint64_t x0, uint64_t x1, uint64_t x2, uint64_t x3) {
  auto &m = Fake::Machine::get();
  m.events.push_back({Event::Smc, x0});
  return m.smc_handler ? m.smc_handler(x0, x1, x2, x3) : 0;
}

uint64_t hvc(uint64_t x0, uint64_t x1, uint64_t x2, uint64_t x3) {
  auto &m = Fake::Machine::get();
  m.events.push_back({Event::Hvc, x0});
  return m.hvc_handler ? m.hvc_handler(x0, x1, x2, x3) : 0;
}

// The device's value is narrowed here, after the event has logged it in full.
uint8_t mmio_read8(uint64_t a) {
  return static_cast<uint8_t>(Fake::Machine::get().mmio_read(a, 8));
}
uint16_t mmio_read16(uint64_t a) {
  return static_cast<uint16_t>(Fake::Machine::get().mmio_read(a, 16));
}
uint32_t mmio_read32(uint64_t a) { return Fake::Machine::get().mmio_read(a, 32); }
void mmio_write8(uint64_t a, uint8_t v) { Fake::Machine::get().mmio_write(a, 8, v); }
void mmio_write16(uint64_t a, uint16_t v) { Fake::Machine::get().mmio_write(a, 16, v); }
void mmio_write32(uint64_t a, uint32_t v) { Fake::Machine::get().mmio_write(a, 32, v); }

// 0 counts as not set and gives this function's own frame address on the host stack.
uint64_t stack_pointer() {
  uint64_t sp = Fake::Machine::get().stack_pointer;
  return sp ? sp : reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
}

// Returns to the caller if there is no handler or the handler returns.
void call_entry(uint64_t entry) {
  auto &m = Fake::Machine::get();
  m.events.push_back({Event::Entry, entry});
  if (m.entry_handler)
    m.entry_handler(entry);
}

// Throws instead of looping, so the test gets control back.
void stop_forever() { throw Fake::Stopped_forever{}; }

}  // namespace Machine
