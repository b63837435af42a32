/*
 * Expands a format string character by character and sends the result to a sink, either the
 * console or a caller's buffer. vprint and format each build a Sink on their stack and point the
 * shared sink pointer at it before vformat runs; put then hands each character to that sink's
 * function. Numbers and strings meet in put_field, which does the padding. Because the pointer is
 * shared, one call has to finish before another starts.
 */
#include "print.h"

#include <stdint.h>

#include "uart.h"

namespace guest {
namespace {

struct Sink {
  void (*put_char)(Sink &, char);
  char *buf = nullptr;
  unsigned size = 0;
  unsigned used = 0;
};

Sink *sink;

void put(char c) { sink->put_char(*sink, c); }

void uart_sink(Sink &, char c) {
  if (c == '\n')
    uart_putc('\r');
  uart_putc(c);
}

void buffer_sink(Sink &s, char c) {
  // Keeps one byte free for the NUL that format adds; further characters are dropped. A size of 0
  // stores nothing.
  if (s.used + 1 < s.size)
    s.buf[s.used++] = c;
}

void pad(unsigned n, char c) {
  while (n-- > 0)
    put(c);
}

struct Spec {
  bool left = false;
  bool zero = false;
  unsigned width = 0;
  // Negative means no limit on a string's length.
  int precision = -1;
};

void put_field(const char *text, unsigned len, const Spec &s, bool numeric) {
  unsigned fill = s.width > len ? s.width - len : 0;
  // Only numbers are filled with zeros, and '-' overrides '0'. The value -5 with %04d gives -005.
  if (!s.left && s.zero && numeric) {
    // A sign goes before the zeros.
    if (len > 0 && text[0] == '-') {
      put('-');
      ++text;
      --len;
    }
    pad(fill, '0');
  } else if (!s.left) {
    pad(fill, ' ');
  }
  for (unsigned i = 0; i < len; ++i)
    put(text[i]);
  if (s.left)
    pad(fill, ' ');
}

void put_number(uint64_t v, bool negative, unsigned base, bool upper, const Spec &s) {
  // The longest number is 20 decimal digits and a sign, so 24 characters suffice.
  char buf[24];
  unsigned n = sizeof(buf);
  const char *digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  // Digits come out lowest first, so the buffer fills from its end; the body runs once even for 0.
  do {
    buf[--n] = digits[v % base];
    v /= base;
  } while (v != 0);
  if (negative)
    buf[--n] = '-';
  put_field(buf + n, sizeof(buf) - n, s, true);
}

void vformat(const char *fmt, va_list args) {
  for (const char *p = fmt; *p; ++p) {
    if (*p != '%') {
      put(*p);
      continue;
    }
    Spec s;
    ++p;
    for (;; ++p) {
      if (*p == '-')
        s.left = true;
      else if (*p == '0')
        s.zero = true;
      else
        break;
    }
    while (*p >= '0' && *p <= '9')
      s.width = s.width * 10 + unsigned(*p++ - '0');
    if (*p == '.') {
      s.precision = 0;
      ++p;
      if (*p == '*') {
        s.precision = va_arg(args, int);
        ++p;
      }
      while (*p >= '0' && *p <= '9')
        s.precision = s.precision * 10 + (*p++ - '0');
    }
    int longs = 0;
    int shorts = 0;
    for (;; ++p) {
      if (*p == 'l' || *p == 'z')
        ++longs;
      else if (*p == 'h')
        ++shorts;
      else
        break;
    }
    // Arguments must be fetched at their promoted type: h and hh values arrive as int-sized and
    // are narrowed afterwards.
    auto unsigned_arg = [&]() -> uint64_t {
      if (longs)
        return va_arg(args, unsigned long);
      unsigned v = va_arg(args, unsigned);
      if (shorts == 1)
        return static_cast<uint16_t>(v);
      if (shorts >= 2)
        return static_cast<uint8_t>(v);
      return v;
    };
    switch (*p) {
    case 'd':
    case 'i': {
      int64_t v = longs ? va_arg(args, long) : va_arg(args, int);
      if (shorts == 1)
        v = static_cast<int16_t>(v);
      else if (shorts >= 2)
        v = static_cast<int8_t>(v);
      // Negates in unsigned arithmetic, because the smallest int64_t has no positive counterpart.
      put_number(v < 0 ? 0 - uint64_t(v) : uint64_t(v), v < 0, 10, false, s);
      break;
    }
    case 'u': put_number(unsigned_arg(), false, 10, false, s); break;
    case 'x':
    case 'X': put_number(unsigned_arg(), false, 16, *p == 'X', s); break;
    case 'p':
      put('0');
      put('x');
      put_number(reinterpret_cast<uintptr_t>(va_arg(args, void *)), false, 16, false, s);
      break;
    case 'c': {
      char c = static_cast<char>(va_arg(args, int));
      put_field(&c, 1, s, false);
      break;
    }
    case 's': {
      const char *str = va_arg(args, const char *);
      if (!str)
        str = "(null)";
      unsigned len = 0;
      while (str[len] && (s.precision < 0 || len < unsigned(s.precision)))
        ++len;
      put_field(str, len, s, false);
      break;
    }
    case '%': put('%'); break;
    // A format that ends in '%' stops here, before the loop would step past the terminator.
    case '\0': return;
    default:
      put('%');
      put(*p);
      break;
    }
  }
}

}  // namespace

void vprint(const char *fmt, va_list args) {
  Sink s{uart_sink};
  sink = &s;
  vformat(fmt, args);
}

void print(const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  vprint(fmt, args);
  va_end(args);
}

void format(char *buf, unsigned size, const char *fmt, ...) {
  Sink s{buffer_sink, buf, size};
  sink = &s;
  va_list args;
  va_start(args, fmt);
  vformat(fmt, args);
  va_end(args);
  if (size)
    buf[s.used] = '\0';
}

}  // namespace guest
