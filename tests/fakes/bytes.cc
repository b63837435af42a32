/*
 * Stores and loads integers lowest byte first, and makes repeatable filler bytes.
 */
#include "fakes/bytes.h"

namespace Fake {

void put(Bytes &b, uint64_t offset, uint64_t value, unsigned width) {
  if (b.size() < offset + width)
    b.resize(offset + width);
  // 0x1234 with width 2 is stored as 0x34, 0x12.
  for (unsigned i = 0; i < width; ++i)
    b[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t get(const Bytes &b, uint64_t offset, unsigned width) {
  uint64_t v = 0;
  // at() throws past the end, where put would grow the vector.
  for (unsigned i = 0; i < width; ++i)
    v |= uint64_t(b.at(offset + i)) << (8 * i);
  return v;
}

Bytes pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i)
    b[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
  return b;
}

}  // namespace Fake
