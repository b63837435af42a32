// Device register access for the guest programs.
#pragma once
#include <stdint.h>

namespace guest {

inline uint32_t mmio_read32(uint64_t addr) { return *reinterpret_cast<volatile uint32_t *>(addr); }

inline void mmio_write32(uint64_t addr, uint32_t value) {
  *reinterpret_cast<volatile uint32_t *>(addr) = value;
}

}  // namespace guest
