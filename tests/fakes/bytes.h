// Byte vectors for test data: little-endian stores and loads, and the one
// filler pattern every fixture uses.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "le_bytes.h"

namespace Fake {

using Bytes = std::vector<uint8_t>;

// Little-endian stores into a byte vector (growing it) and loads from it;
// with a Field, of that field of the structure that starts at offset.
void put(Bytes &b, uint64_t offset, uint64_t value, unsigned width);
uint64_t get(const Bytes &b, uint64_t offset, unsigned width);
inline void put(Bytes &b, uint64_t offset, Le::Field field, uint64_t value) {
  put(b, offset + field.offset, value, field.width);
}
inline uint64_t get(const Bytes &b, uint64_t offset, Le::Field field) {
  return get(b, offset + field.offset, field.width);
}

// n bytes that differ from seed to seed and from one 256-byte stretch to the
// next, so a misplaced copy shows; they compress well, like program code.
Bytes pattern(size_t n, uint8_t seed);

}  // namespace Fake
