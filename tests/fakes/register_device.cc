/*
 * Turns MMIO accesses at byte offsets into register numbers and passes them to the device model's
 * read_reg and write_reg. attach() maps the device into the shared fake machine, and accesses()
 * picks this device's entries out of that machine's event log by address.
 */
#include "fakes/register_device.h"

#include <stdio.h>

namespace Fake {

std::ostream &operator<<(std::ostream &os, const Reg_access &a) {
  char buf[64];
  snprintf(buf, sizeof buf, "%c reg 0x%x = 0x%x (%u bit)", a.op, a.reg, a.value, a.width);
  return os << buf;
}

// Detaching first keeps a device that is attached again from staying mapped at its old base.
void Register_device::attach(uint64_t base) {
  detach();
  _base = base;
  Machine::get().map(base, size(), this);
  _attached = true;
}

void Register_device::detach() {
  if (_attached)
    Machine::get().unmap(this);
  _attached = false;
}

// Filters by the latest base, which detach() leaves set, so the log can still be read after
// detaching.
std::vector<Reg_access> Register_device::accesses() const {
  std::vector<Reg_access> out;
  for (const Event &e : Machine::get().events) {
    if ((e.kind != Event::Read && e.kind != Event::Write) || e.addr < _base ||
        e.addr - _base >= size())
      continue;
    out.push_back({e.kind == Event::Read ? 'R' : 'W',
                   static_cast<unsigned>((e.addr - _base) >> _shift), e.value, e.width});
  }
  return out;
}

std::logic_error Register_device::reject(const char *what, unsigned reg, unsigned width) const {
  char buf[128];
  snprintf(buf, sizeof buf, "%s: %s of register 0x%x (%u bit)", _name.c_str(), what, reg, width);
  return std::logic_error(buf);
}

// With a shift of 2, offset 0x18 is register 6, while 0x1a lies between registers and throws.
// Whether the register exists is left to the model.
unsigned Register_device::decode(const char *what, uint64_t offset, unsigned width) const {
  unsigned reg = static_cast<unsigned>(offset >> _shift);
  if (offset & ((uint64_t{1} << _shift) - 1))
    throw reject("access between registers", reg, width);
  if (width != _width)
    throw reject(what, reg, width);
  return reg;
}

uint32_t Register_device::read(uint64_t offset, unsigned width) {
  return read_reg(decode("read", offset, width), width);
}

void Register_device::write(uint64_t offset, unsigned width, uint32_t value) {
  write_reg(decode("write", offset, width), width, value);
}

}  // namespace Fake
