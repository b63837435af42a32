// Little-endian fields read and written byte by byte, so that a field may lie
// at any address: the kernel's records, ELF headers, PE headers and the boot
// image all store them this way. The host image tool shares this header, so
// it uses nothing but the compiler's own headers.
#pragma once

#include <stdint.h>

namespace Le {
inline uint64_t load(const void *p, unsigned width) {
  const uint8_t *b = static_cast<const uint8_t *>(p);
  uint64_t v = 0;
  for (unsigned i = 0; i < width; ++i)
    v |= static_cast<uint64_t>(b[i]) << (8 * i);
  return v;
}
inline void store(void *p, unsigned width, uint64_t v) {
  uint8_t *b = static_cast<uint8_t *>(p);
  for (unsigned i = 0; i < width; ++i)
    b[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint32_t load32(const void *p) { return static_cast<uint32_t>(load(p, 4)); }
inline uint64_t load64(const void *p) { return load(p, 8); }
inline void store32(void *p, uint32_t v) { store(p, 4, v); }
inline void store64(void *p, uint64_t v) { store(p, 8, v); }

// A field of a byte-addressed structure: where it lies from the structure's
// first byte, and how many bytes it has.
struct Field {
  unsigned offset;
  unsigned width;
  constexpr unsigned end() const { return offset + width; }
};
inline uint64_t load(const void *structure, Field f) {
  return load(static_cast<const uint8_t *>(structure) + f.offset, f.width);
}
inline void store(void *structure, Field f, uint64_t v) {
  store(static_cast<uint8_t *>(structure) + f.offset, f.width, v);
}
}  // namespace Le
