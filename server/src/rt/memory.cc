// memcpy, memmove and memset. The loader moves and presets hundreds of MiB
// with them, so bulk work is done a 64-bit word at a time: the destination is
// aligned first, then blocks of four words are moved, then the tail bytes.
#include <stdint.h>

#include "rt/no_libcalls.h"
#include "rt/string.h"

namespace rt {
namespace {

// Word access that may alias any object; Unaligned_word may sit at any
// address (the board runs with alignment checks off, as UEFI requires).
typedef uint64_t __attribute__((may_alias)) Word;
typedef uint64_t __attribute__((may_alias, aligned(1))) Unaligned_word;

constexpr size_t word_size = sizeof(Word);
constexpr size_t block_size = 4 * word_size;

bool word_aligned(const void *p) { return (reinterpret_cast<uintptr_t>(p) & (word_size - 1)) == 0; }

template <bool aligned>
Word load(const unsigned char *p) {
  if (aligned) return *reinterpret_cast<const Word *>(p);
  return *reinterpret_cast<const Unaligned_word *>(p);
}

void store(unsigned char *p, Word w) { *reinterpret_cast<Word *>(p) = w; }

// Copies n bytes, a multiple of the word size, upwards; d is word aligned.
// Safe when d is below s.
template <bool src_aligned>
RT_NO_LIBCALLS void copy_words_forward(unsigned char *d, const unsigned char *s, size_t n) {
  for (; n >= block_size; n -= block_size, d += block_size, s += block_size) {
    Word w0 = load<src_aligned>(s), w1 = load<src_aligned>(s + 8);
    Word w2 = load<src_aligned>(s + 16), w3 = load<src_aligned>(s + 24);
    store(d, w0);
    store(d + 8, w1);
    store(d + 16, w2);
    store(d + 24, w3);
  }
  for (; n > 0; n -= word_size, d += word_size, s += word_size) store(d, load<src_aligned>(s));
}

// Copies n bytes, a multiple of the word size, downwards; d and s point past
// the bytes to copy and d is word aligned. Safe when d is above s.
template <bool src_aligned>
RT_NO_LIBCALLS void copy_words_backward(unsigned char *d, const unsigned char *s, size_t n) {
  for (; n >= block_size; n -= block_size) {
    d -= block_size;
    s -= block_size;
    Word w3 = load<src_aligned>(s + 24), w2 = load<src_aligned>(s + 16);
    Word w1 = load<src_aligned>(s + 8), w0 = load<src_aligned>(s);
    store(d + 24, w3);
    store(d + 16, w2);
    store(d + 8, w1);
    store(d, w0);
  }
  for (; n > 0; n -= word_size) {
    d -= word_size;
    s -= word_size;
    store(d, load<src_aligned>(s));
  }
}

RT_NO_LIBCALLS void copy_forward(unsigned char *d, const unsigned char *s, size_t n) {
  if (n >= 2 * word_size) {
    for (; !word_aligned(d); --n) *d++ = *s++;
    const size_t words = n & ~(word_size - 1);
    if (word_aligned(s)) copy_words_forward<true>(d, s, words);
    else copy_words_forward<false>(d, s, words);
    d += words;
    s += words;
    n -= words;
  }
  for (; n > 0; --n) *d++ = *s++;
}

RT_NO_LIBCALLS void copy_backward(unsigned char *d, const unsigned char *s, size_t n) {
  d += n;
  s += n;
  if (n >= 2 * word_size) {
    for (; !word_aligned(d); --n) *--d = *--s;
    const size_t words = n & ~(word_size - 1);
    if (word_aligned(s)) copy_words_backward<true>(d, s, words);
    else copy_words_backward<false>(d, s, words);
    d -= words;
    s -= words;
    n -= words;
  }
  for (; n > 0; --n) *--d = *--s;
}

}  // namespace

void *memmove(void *dst, const void *src, size_t n) {
  auto *d = static_cast<unsigned char *>(dst);
  auto *s = static_cast<const unsigned char *>(src);
  uintptr_t da = reinterpret_cast<uintptr_t>(d), sa = reinterpret_cast<uintptr_t>(s);
  // Copying upwards is safe unless the destination starts inside the source.
  if (da - sa >= n) copy_forward(d, s, n);
  else if (da != sa) copy_backward(d, s, n);
  return dst;
}

// Overlapping memcpy calls are a caller's fault; they get memmove's result
// rather than corrupted data, at the cost of one comparison.
void *memcpy(void *dst, const void *src, size_t n) { return rt::memmove(dst, src, n); }

RT_NO_LIBCALLS void *memset(void *dst, int c, size_t n) {
  auto *d = static_cast<unsigned char *>(dst);
  const unsigned char byte = static_cast<unsigned char>(c);
  if (n >= 2 * word_size) {
    for (; !word_aligned(d); --n) *d++ = byte;
    const Word fill = byte * UINT64_C(0x0101010101010101);
    for (; n >= block_size; n -= block_size, d += block_size) {
      Word *w = reinterpret_cast<Word *>(d);
      w[0] = fill;
      w[1] = fill;
      w[2] = fill;
      w[3] = fill;
    }
    for (; n >= word_size; n -= word_size, d += word_size) *reinterpret_cast<Word *>(d) = fill;
  }
  for (; n > 0; --n) *d++ = byte;
  return dst;
}

}  // namespace rt
