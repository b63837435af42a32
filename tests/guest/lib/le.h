// Little-endian field access at any byte offset. The records the loader
// fills are packed, and with the MMU off every unaligned access faults.
#pragma once
#include <stdint.h>

#include "le_bytes.h"

namespace guest {

inline uint64_t load_le(const void *at, unsigned width) {
  auto p = static_cast<const volatile uint8_t *>(at);
  uint64_t v = 0;
  for (unsigned i = width; i-- > 0;)
    v = (v << 8) | p[i];
  return v;
}

inline uint8_t load_u8(const void *base, unsigned off) {
  return static_cast<uint8_t>(load_le(static_cast<const uint8_t *>(base) + off, 1));
}
inline uint16_t load_u16(const void *base, unsigned off) {
  return static_cast<uint16_t>(load_le(static_cast<const uint8_t *>(base) + off, 2));
}
inline uint32_t load_u32(const void *base, unsigned off) {
  return static_cast<uint32_t>(load_le(static_cast<const uint8_t *>(base) + off, 4));
}
inline uint64_t load_u64(const void *base, unsigned off) {
  return load_le(static_cast<const uint8_t *>(base) + off, 8);
}
// A named field (Le::Field) of the structure at base.
inline uint64_t load_field(const void *base, Le::Field field) {
  return load_le(static_cast<const uint8_t *>(base) + field.offset, field.width);
}

}  // namespace guest
