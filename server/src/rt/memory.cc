// memcpy, memmove and memset. The loader moves and presets hundreds of MiB
// with them, so bulk work is done 16 bytes at a time: the destination is
// aligned to 16 first, then blocks of four 16-byte chunks are moved, then
// single chunks, then the tail bytes.
#include <stdint.h>

#include "address.h"
#include "rt/no_libcalls.h"
#include "rt/string.h"

namespace rt {
namespace {

// A 16-byte chunk that may alias any object and sit at any address (the
// board runs with alignment checks off, as UEFI requires). The compiler
// moves it with one vector load or store: a q register on AArch64, whose
// FP/SIMD unit UEFI leaves on; SSE on the host.
typedef unsigned char __attribute__((vector_size(16), may_alias, aligned(1))) Chunk;

constexpr size_t chunk_size = sizeof(Chunk);
constexpr size_t block_size = 4 * chunk_size;

bool chunk_aligned(const void *p) { return (to_address(p) & (chunk_size - 1)) == 0; }

Chunk load(const unsigned char *p) { return *reinterpret_cast<const Chunk *>(p); }
void store(unsigned char *p, Chunk c) { *reinterpret_cast<Chunk *>(p) = c; }

// Each block is loaded whole before it is stored, so a copy whose source and
// destination overlap by less than a block is still correct in the safe
// direction.
RT_NO_LIBCALLS void copy_forward(unsigned char *d, const unsigned char *s, size_t n) {
  if (n >= block_size) {
    for (; !chunk_aligned(d); --n)
      *d++ = *s++;
    for (; n >= block_size; n -= block_size, d += block_size, s += block_size) {
      Chunk c0 = load(s), c1 = load(s + 16), c2 = load(s + 32), c3 = load(s + 48);
      store(d, c0);
      store(d + 16, c1);
      store(d + 32, c2);
      store(d + 48, c3);
    }
  }
  for (; n >= chunk_size; n -= chunk_size, d += chunk_size, s += chunk_size)
    store(d, load(s));
  for (; n > 0; --n)
    *d++ = *s++;
}

RT_NO_LIBCALLS void copy_backward(unsigned char *d, const unsigned char *s, size_t n) {
  d += n;
  s += n;
  if (n >= block_size) {
    for (; !chunk_aligned(d); --n)
      *--d = *--s;
    for (; n >= block_size; n -= block_size) {
      d -= block_size;
      s -= block_size;
      Chunk c3 = load(s + 48), c2 = load(s + 32), c1 = load(s + 16), c0 = load(s);
      store(d + 48, c3);
      store(d + 32, c2);
      store(d + 16, c1);
      store(d, c0);
    }
  }
  for (; n >= chunk_size; n -= chunk_size) {
    d -= chunk_size;
    s -= chunk_size;
    store(d, load(s));
  }
  for (; n > 0; --n)
    *--d = *--s;
}

}  // namespace

void *memmove(void *dst, const void *src, size_t n) {
  auto *d = static_cast<unsigned char *>(dst);
  auto *s = static_cast<const unsigned char *>(src);
  uint64_t da = to_address(d), sa = to_address(s);
  // Copying upwards is safe unless the destination starts inside the source.
  if (da - sa >= n)
    copy_forward(d, s, n);
  else if (da != sa)
    copy_backward(d, s, n);
  return dst;
}

// Overlapping memcpy calls are a caller's fault; they get memmove's result
// rather than corrupted data, at the cost of one comparison.
void *memcpy(void *dst, const void *src, size_t n) { return rt::memmove(dst, src, n); }

RT_NO_LIBCALLS void *memset(void *dst, int c, size_t n) {
  auto *d = static_cast<unsigned char *>(dst);
  const unsigned char byte = static_cast<unsigned char>(c);
  if (n >= chunk_size) {
    const Chunk fill = Chunk{} + byte;
    if (n >= block_size) {
      for (; !chunk_aligned(d); --n)
        *d++ = byte;
      for (; n >= block_size; n -= block_size, d += block_size) {
        store(d, fill);
        store(d + 16, fill);
        store(d + 32, fill);
        store(d + 48, fill);
      }
    }
    for (; n >= chunk_size; n -= chunk_size, d += chunk_size)
      store(d, fill);
  }
  for (; n > 0; --n)
    *d++ = byte;
  return dst;
}

}  // namespace rt
