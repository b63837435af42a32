// String search and comparison, byte at a time: the loader uses them on
// command lines and device tree names, which are short.
#include "rt/string.h"

#include "rt/no_libcalls.h"

namespace rt {

// Scans strings and memory a byte at a time, keeping no state between calls. Functions without a
// length rely on the terminating NUL, the others stop at their limit. RT_NO_LIBCALLS keeps the
// compiler from turning a loop into a call to the C name, which on the board forwards back here
// and would recurse.
RT_NO_LIBCALLS size_t strlen(const char *s) {
  const char *p = s;
  while (*p)
    ++p;
  return p - s;
}

RT_NO_LIBCALLS size_t strnlen(const char *s, size_t max) {
  size_t n = 0;
  // The limit is tested first, so s[max] is never read.
  while (n < max && s[n])
    ++n;
  return n;
}

// Characters compare as unsigned char, as in the C library.
RT_NO_LIBCALLS int strcmp(const char *a, const char *b) {
  auto *x = reinterpret_cast<const unsigned char *>(a);
  auto *y = reinterpret_cast<const unsigned char *>(b);
  // Testing *x alone is enough: if b ends first, its NUL differs from *x. "ab" against "a" returns
  // 98 - 0.
  while (*x && *x == *y)
    ++x, ++y;
  return *x - *y;
}

RT_NO_LIBCALLS int strncmp(const char *a, const char *b, size_t n) {
  auto *x = reinterpret_cast<const unsigned char *>(a);
  auto *y = reinterpret_cast<const unsigned char *>(b);
  for (; n > 0; --n, ++x, ++y) {
    if (*x != *y || !*x)
      return *x - *y;
  }
  return 0;
}

// c == 0 finds the terminating NUL.
RT_NO_LIBCALLS char *strchr(const char *s, int c) {
  const char ch = static_cast<char>(c);
  for (;; ++s) {
    if (*s == ch)
      return const_cast<char *>(s);
    if (!*s)
      return nullptr;
  }
}

RT_NO_LIBCALLS char *strrchr(const char *s, int c) {
  const char ch = static_cast<char>(c);
  const char *last = nullptr;
  for (;; ++s) {
    // Tested before the NUL check, so c == 0 yields the terminator.
    if (*s == ch)
      last = s;
    if (!*s)
      return const_cast<char *>(last);
  }
}

RT_NO_LIBCALLS char *strstr(const char *haystack, const char *needle) {
  if (!*needle)
    return const_cast<char *>(haystack);
  for (; *haystack; ++haystack) {
    size_t i = 0;
    // The end of haystack differs from a nonzero needle[i], which stops the scan there.
    while (needle[i] && haystack[i] == needle[i])
      ++i;
    if (!needle[i])
      return const_cast<char *>(haystack);
  }
  return nullptr;
}

RT_NO_LIBCALLS void *memchr(const void *s, int c, size_t n) {
  auto *p = static_cast<const unsigned char *>(s);
  const unsigned char byte = static_cast<unsigned char>(c);
  for (; n > 0; --n, ++p) {
    if (*p == byte)
      return const_cast<unsigned char *>(p);
  }
  return nullptr;
}

RT_NO_LIBCALLS int memcmp(const void *a, const void *b, size_t n) {
  auto *x = static_cast<const unsigned char *>(a);
  auto *y = static_cast<const unsigned char *>(b);
  for (; n > 0; --n, ++x, ++y) {
    // A zero byte does not end the comparison, unlike in strncmp; 0x80 against 0x7f gives 1.
    if (*x != *y)
      return *x - *y;
  }
  return 0;
}

}  // namespace rt
