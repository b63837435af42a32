// Simulated physical RAM: maps anonymous memory at the very physical
// addresses a test uses (moved by host_memory_offset, address.h), so loader
// code that writes physical addresses runs unchanged. Keep ranges within [0x10000, 0x7fff0000):
// below the sanitizers' shadow memory and above the lowest mappable page. The mapping never
// replaces an existing one; it is removed when the object goes.
#pragma once

#include <stdint.h>
#include <string.h>

namespace Fake {

class Sim_ram {
public:
  Sim_ram(uint64_t base, uint64_t size);
  ~Sim_ram();
  Sim_ram(const Sim_ram &) = delete;
  Sim_ram &operator=(const Sim_ram &) = delete;

  uint64_t base() const { return _base; }
  uint64_t size() const { return _size; }
  uint64_t end() const { return _base + _size; }  // first byte past
  uint8_t *ptr(uint64_t addr) const;              // checked
  void fill(uint64_t addr, uint8_t value, uint64_t n) const { memset(ptr(addr), value, n); }

private:
  uint64_t _base, _size;
};

}  // namespace Fake
