// The memory functions that GCC may call even in freestanding code, and
// the guest programs' own memory checks.
#include "mem.h"

#include <stddef.h>
#include <stdint.h>

extern "C" {

void *memcpy(void *dst, const void *src, size_t n) {
  auto d = static_cast<uint8_t *>(dst);
  auto s = static_cast<const uint8_t *>(src);
  while (n--)
    *d++ = *s++;
  return dst;
}

void *memmove(void *dst, const void *src, size_t n) {
  auto d = static_cast<uint8_t *>(dst);
  auto s = static_cast<const uint8_t *>(src);
  // The direction keeps overlapping source bytes from being overwritten before they are read:
  // moving 3 bytes up by one copies s[2], s[1], then s[0].
  if (d < s) {
    while (n--)
      *d++ = *s++;
  } else {
    while (n--)
      d[n] = s[n];
  }
  return dst;
}

// Only the low byte of c counts: 0x1FF stores 0xFF.
void *memset(void *dst, int c, size_t n) {
  auto d = static_cast<uint8_t *>(dst);
  while (n--)
    *d++ = static_cast<uint8_t>(c);
  return dst;
}

int memcmp(const void *a, const void *b, size_t n) {
  auto x = static_cast<const uint8_t *>(a);
  auto y = static_cast<const uint8_t *>(b);
  // Bytes compare as unsigned, so 0x80 sorts above 0x7F; n of 0 compares equal.
  for (; n--; ++x, ++y)
    if (*x != *y)
      return *x < *y ? -1 : 1;
  return 0;
}
}

namespace guest {

const uint8_t *first_nonzero(const uint8_t *first, const uint8_t *end) {
  // An empty range yields null, the same as one that is all zero.
  for (const uint8_t *p = first; p < end; ++p)
    if (*p)
      return p;
  return nullptr;
}

}  // namespace guest
