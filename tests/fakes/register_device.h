// Base of the fake register-level devices: decodes MMIO offsets into
// register numbers (register n at offset n << shift), maps itself into the
// fake machine, and reads its own accesses back from the machine's event log.
#pragma once

#include <stdint.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fakes/fake_machine.h"
#include "uart/mmio_register_block.h"

namespace Fake {

// One register access, as a test compares it.
struct Reg_access {
  char op;       // 'R' or 'W'
  unsigned reg;  // register number (before the shift)
  uint32_t value;
  unsigned width;  // bits

  bool operator==(const Reg_access &o) const {
    return op == o.op && reg == o.reg && value == o.value && width == o.width;
  }
};
std::ostream &operator<<(std::ostream &os, const Reg_access &a);

inline Reg_access reg_read(unsigned reg, uint32_t value, unsigned width) {
  return {'R', reg, value, width};
}
inline Reg_access reg_write(unsigned reg, uint32_t value, unsigned width) {
  return {'W', reg, value, width};
}

class Register_device : public Mmio_device {
public:
  // name appears in the messages of rejected accesses; register_count
  // registers of width bits each (an access of another width is rejected),
  // shift as in the driver's register block.
  Register_device(const char *name, unsigned register_count, unsigned width, unsigned shift)
      : _name(name), _register_count(register_count), _width(width), _shift(shift) {}
  ~Register_device() override { detach(); }

  // Maps the device at base in Fake::Machine (until detach or destruction).
  void attach(uint64_t base);
  void detach();

  uint64_t base() const { return _base; }
  unsigned shift() const { return _shift; }
  uint64_t size() const { return uint64_t{_register_count} << _shift; }

  // This device's accesses in the machine's event log, in order.
  std::vector<Reg_access> accesses() const;

  uint32_t read(uint64_t offset, unsigned width) final;
  void write(uint64_t offset, unsigned width, uint32_t value) final;

protected:
  // Register-level model, for accesses of the device's width; throw
  // reject() for registers the device does not have.
  virtual uint32_t read_reg(unsigned reg, unsigned width) = 0;
  virtual void write_reg(unsigned reg, unsigned width, uint32_t value) = 0;
  std::logic_error reject(const char *what, unsigned reg, unsigned width) const;

private:
  unsigned decode(const char *what, uint64_t offset, unsigned width) const;

  std::string _name;
  unsigned _register_count;
  unsigned _width;
  unsigned _shift;
  uint64_t _base = 0;
  bool _attached = false;
};

// A register block wired straight to one device model, bypassing
// Fake::Machine and its event log: for tests whose driver makes millions of
// status reads. The device's counters still see every access; accesses()
// does not.
class Direct_register_block : public Mmio_register_block {
public:
  explicit Direct_register_block(Register_device &dev)
      : Mmio_register_block(dev.base(), static_cast<uint8_t>(dev.shift())), _dev(dev) {}
  uint8_t read8(unsigned reg) override { return static_cast<uint8_t>(_dev.read(offset(reg), 8)); }
  uint16_t read16(unsigned reg) override {
    return static_cast<uint16_t>(_dev.read(offset(reg), 16));
  }
  uint32_t read32(unsigned reg) override { return _dev.read(offset(reg), 32); }
  void write8(unsigned reg, uint8_t v) override { _dev.write(offset(reg), 8, v); }
  void write16(unsigned reg, uint16_t v) override { _dev.write(offset(reg), 16, v); }
  void write32(unsigned reg, uint32_t v) override { _dev.write(offset(reg), 32, v); }

private:
  uint64_t offset(unsigned reg) const { return address(reg) - base(); }
  Register_device &_dev;
};

}  // namespace Fake
