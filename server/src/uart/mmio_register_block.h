// A window onto memory-mapped device registers: register number n lives at
// base + (n << shift) and is reached with one access of the stated width.
#pragma once

#include <stdint.h>

class Mmio_register_block {
public:
  Mmio_register_block(uint64_t base, uint8_t shift) : _base(base), _shift(shift) {}

  virtual uint8_t read8(unsigned reg);
  virtual uint16_t read16(unsigned reg);
  virtual uint32_t read32(unsigned reg);
  virtual void write8(unsigned reg, uint8_t value);
  virtual void write16(unsigned reg, uint16_t value);
  virtual void write32(unsigned reg, uint32_t value);
  virtual uint64_t address(unsigned reg) const;
  virtual ~Mmio_register_block() {}

  uint64_t base() const { return _base; }
  uint8_t shift() const { return _shift; }

private:
  uint64_t _base;
  uint8_t _shift;
};
