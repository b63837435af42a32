/*
 * Turns each register access into a single Machine MMIO call of matching width, with address()
 * alone deciding the location.
 */
#include "uart/mmio_register_block.h"

#include "hw/machine.h"

// Widening reg first keeps the shift in 64 bits; with shift 2, register 5 lies 20 bytes past the
// base.
uint64_t Mmio_register_block::address(unsigned reg) const {
  return _base + (static_cast<uint64_t>(reg) << _shift);
}

uint8_t Mmio_register_block::read8(unsigned reg) { return Machine::mmio_read8(address(reg)); }
uint16_t Mmio_register_block::read16(unsigned reg) { return Machine::mmio_read16(address(reg)); }
uint32_t Mmio_register_block::read32(unsigned reg) { return Machine::mmio_read32(address(reg)); }

void Mmio_register_block::write8(unsigned reg, uint8_t value) {
  Machine::mmio_write8(address(reg), value);
}
void Mmio_register_block::write16(unsigned reg, uint16_t value) {
  Machine::mmio_write16(address(reg), value);
}
void Mmio_register_block::write32(unsigned reg, uint32_t value) {
  Machine::mmio_write32(address(reg), value);
}
