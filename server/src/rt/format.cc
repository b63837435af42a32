// The printf-style formatting core. Output matches the C library's for the
// supported conversions, so messages look the same on the host and the board.
#include "rt/format.h"

#include <limits.h>
#include <stdint.h>

#include "address.h"
#include "rt/ctype.h"
#include "rt/string.h"

namespace rt {
namespace {

// One parsed conversion (flags, width, precision, length, conversion letter).
struct Spec {
  bool left = false;
  bool plus = false;
  bool space = false;
  bool alt = false;
  bool zero = false;
  unsigned width = 0;
  int precision = -1;  // -1: none given
};

enum class Length { None, Hh, H, L, Ll, Z, J, T };

// Counts what it passes on; the count may exceed what the sink keeps.
class Emitter {
public:
  explicit Emitter(Format_sink *sink) : sink_(sink) {}

  void put(char c) {
    sink_->put(sink_, c);
    ++count_;
  }
  void repeat(char c, unsigned long n) {
    for (; n > 0; --n)
      put(c);
  }
  void text(const char *s, size_t n) {
    for (size_t i = 0; i < n; ++i)
      put(s[i]);
  }
  unsigned long count() const { return count_; }

private:
  Format_sink *sink_;
  unsigned long count_ = 0;
};

// Reads a decimal field, saturating instead of overflowing.
int read_decimal(const char *&p) {
  int value = 0;
  for (; isdigit(*p); ++p) {
    int digit = *p - '0';
    value = value > (INT_MAX - digit) / 10 ? INT_MAX : value * 10 + digit;
  }
  return value;
}

// Pads a body of body_len characters to the field width with blanks.
void pad_before(Emitter &out, const Spec &spec, unsigned long body_len) {
  if (!spec.left && spec.width > body_len)
    out.repeat(' ', spec.width - body_len);
}
void pad_after(Emitter &out, const Spec &spec, unsigned long body_len) {
  if (spec.left && spec.width > body_len)
    out.repeat(' ', spec.width - body_len);
}

// An integer conversion: sign, prefix ("0x" and the like), zeros from the
// precision or the '0' flag, digits, field padding.
void emit_number(Emitter &out, const Spec &spec, unsigned long long magnitude, char sign,
                 unsigned base, bool upper, const char *prefix) {
  const char *digit_chars = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char digits[24];  // 64 bits in octal need 22
  size_t n = 0;
  // "%.0d" of 0 prints no digits at all.
  if (magnitude != 0 || spec.precision != 0) {
    do {
      digits[sizeof digits - 1 - n++] = digit_chars[magnitude % base];
      magnitude /= base;
    } while (magnitude != 0);
  }
  const char *first = digits + sizeof digits - n;

  unsigned long precision = spec.precision < 0 ? 0 : static_cast<unsigned long>(spec.precision);
  // '#' with octal makes sure the first digit printed is a 0.
  if (spec.alt && base == 8 && (n == 0 || first[0] != '0') && precision <= n)
    precision = n + 1;
  unsigned long zeros = precision > n ? precision - n : 0;

  size_t prefix_len = rt::strlen(prefix);
  unsigned long body = (sign ? 1 : 0) + prefix_len + zeros + n;
  // The '0' flag is ignored with '-' and with an explicit precision.
  if (spec.zero && !spec.left && spec.precision < 0 && spec.width > body) {
    zeros += spec.width - body;
    body = spec.width;
  }

  pad_before(out, spec, body);
  if (sign)
    out.put(sign);
  out.text(prefix, prefix_len);
  out.repeat('0', zeros);
  out.text(first, n);
  pad_after(out, spec, body);
}

void emit_text(Emitter &out, const Spec &spec, const char *s, size_t len) {
  pad_before(out, spec, len);
  out.text(s, len);
  pad_after(out, spec, len);
}

void emit_string(Emitter &out, const Spec &spec, const char *s) {
  static const char null_text[] = "(null)";
  if (!s) {
    // The C library prints "(null)" only when the precision leaves room for
    // all of it, and nothing otherwise.
    bool fits = spec.precision < 0 || static_cast<size_t>(spec.precision) >= sizeof null_text - 1;
    emit_text(out, spec, null_text, fits ? sizeof null_text - 1 : 0);
    return;
  }
  size_t len = spec.precision < 0 ? rt::strlen(s) : rt::strnlen(s, spec.precision);
  emit_text(out, spec, s, len);
}

void emit_pointer(Emitter &out, const Spec &spec, const void *p) {
  if (!p) {
    emit_text(out, spec, "(nil)", 5);
    return;
  }
  // Like "%#lx", but the '+' and ' ' flags still apply (as in the C library).
  char sign = spec.plus ? '+' : spec.space ? ' ' : 0;
  emit_number(out, spec, to_address(p), sign, 16, false, "0x");
}

static_assert(sizeof(long) == sizeof(size_t), "%zd reads a long");

long long signed_argument(Length length, va_list &args) {
  switch (length) {
  case Length::Hh: return static_cast<signed char>(va_arg(args, int));
  case Length::H: return static_cast<short>(va_arg(args, int));
  case Length::L: return va_arg(args, long);
  case Length::Ll: return va_arg(args, long long);
  case Length::Z: return va_arg(args, long);  // the signed type of size_t (LP64)
  case Length::J: return va_arg(args, intmax_t);
  case Length::T: return va_arg(args, ptrdiff_t);
  case Length::None: break;
  }
  return va_arg(args, int);
}

unsigned long long unsigned_argument(Length length, va_list &args) {
  switch (length) {
  case Length::Hh: return static_cast<unsigned char>(va_arg(args, unsigned));
  case Length::H: return static_cast<unsigned short>(va_arg(args, unsigned));
  case Length::L: return va_arg(args, unsigned long);
  case Length::Ll: return va_arg(args, unsigned long long);
  case Length::Z: return va_arg(args, size_t);
  case Length::J: return va_arg(args, uintmax_t);
  case Length::T: return static_cast<unsigned long>(va_arg(args, ptrdiff_t));
  case Length::None: break;
  }
  return va_arg(args, unsigned);
}

// A modifier letter given once ("h") or twice ("hh"), p at it.
Length once_or_twice(const char *&p, Length once, Length twice) {
  const char letter = *p++;
  if (*p != letter)
    return once;
  ++p;
  return twice;
}

Length read_length(const char *&p) {
  switch (*p) {
  case 'h': return once_or_twice(p, Length::H, Length::Hh);
  case 'l': return once_or_twice(p, Length::L, Length::Ll);
  case 'z': ++p; return Length::Z;
  case 'j': ++p; return Length::J;
  case 't': ++p; return Length::T;
  default: return Length::None;
  }
}

// Reads the flags, field width and precision of a conversion from p (just
// after its '%'), taking '*' values from the arguments.
Spec read_spec(const char *&p, va_list &args) {
  Spec spec;
  for (;; ++p) {
    if (*p == '-')
      spec.left = true;
    else if (*p == '+')
      spec.plus = true;
    else if (*p == ' ')
      spec.space = true;
    else if (*p == '#')
      spec.alt = true;
    else if (*p == '0')
      spec.zero = true;
    else
      break;
  }
  if (*p == '*') {
    ++p;
    int width = va_arg(args, int);
    if (width < 0) {
      spec.left = true;
      spec.width = 0u - static_cast<unsigned>(width);
    } else {
      spec.width = static_cast<unsigned>(width);
    }
  } else {
    spec.width = static_cast<unsigned>(read_decimal(p));
  }
  if (*p == '.') {
    ++p;
    if (*p == '*') {
      ++p;
      int precision = va_arg(args, int);
      spec.precision = precision < 0 ? -1 : precision;
    } else {
      spec.precision = read_decimal(p);
    }
  }
  return spec;
}

void emit_signed(Emitter &out, const Spec &spec, long long value) {
  unsigned long long magnitude = static_cast<unsigned long long>(value);
  char sign = 0;
  if (value < 0) {
    sign = '-';
    magnitude = 0ull - magnitude;
  } else if (spec.plus) {
    sign = '+';
  } else if (spec.space) {
    sign = ' ';
  }
  emit_number(out, spec, magnitude, sign, 10, false, "");
}

void emit_unsigned(Emitter &out, const Spec &spec, char conversion, unsigned long long value) {
  unsigned base = conversion == 'u' ? 10 : conversion == 'o' ? 8 : 16;
  const char *prefix = "";
  if (spec.alt && value != 0 && base == 16)
    prefix = conversion == 'X' ? "0X" : "0x";
  emit_number(out, spec, value, 0, base, conversion == 'X', prefix);
}

// Parses one conversion after its '%' and prints it; returns the position
// after it. va_list is taken by reference so the caller sees what was used.
const char *format_one(Emitter &out, const char *spec_start, va_list &args) {
  const char *p = spec_start + 1;
  Spec spec = read_spec(p, args);
  Length length = read_length(p);

  char conversion = *p;
  switch (conversion) {
  case 'd':
  case 'i': emit_signed(out, spec, signed_argument(length, args)); return p + 1;
  case 'u':
  case 'x':
  case 'X':
  case 'o': emit_unsigned(out, spec, conversion, unsigned_argument(length, args)); return p + 1;
  case 'p': emit_pointer(out, spec, va_arg(args, void *)); return p + 1;
  case 's': emit_string(out, spec, va_arg(args, const char *)); return p + 1;
  case 'c': {
    char c = static_cast<char>(va_arg(args, int));
    emit_text(out, spec, &c, 1);
    return p + 1;
  }
  case '%': out.put('%'); return p + 1;
  default:
    // Unknown, or the format ended inside the conversion: print the
    // conversion as it stands. A terminating NUL is not part of it.
    if (conversion != '\0')
      ++p;
    out.text(spec_start, p - spec_start);
    return p;
  }
}

// Writes into a caller's buffer, keeping room for the terminating NUL.
struct Buffer_sink : Format_sink {
  char *buf;
  size_t capacity;  // characters that fit, without the NUL
  size_t used = 0;

  Buffer_sink(char *b, size_t size)
      : Format_sink{&put_char}, buf(b), capacity(size ? size - 1 : 0) {}

  static void put_char(Format_sink *self, char c) {
    auto *sink = static_cast<Buffer_sink *>(self);
    if (sink->used < sink->capacity)
      sink->buf[sink->used++] = c;
  }
};

}  // namespace

int vformat(Format_sink *sink, const char *fmt, va_list args) {
  Emitter out(sink);
  va_list ap;
  va_copy(ap, args);
  const char *p = fmt;
  while (*p) {
    if (*p != '%') {
      out.put(*p++);
      continue;
    }
    p = format_one(out, p, ap);
  }
  va_end(ap);
  // Like the C library, a result that an int cannot hold is an error.
  return out.count() > static_cast<unsigned long>(INT_MAX) ? -1 : static_cast<int>(out.count());
}

int vsnprintf(char *buf, size_t size, const char *fmt, va_list args) {
  Buffer_sink sink(buf, size);
  int n = vformat(&sink, fmt, args);
  if (size > 0)
    buf[sink.used] = '\0';
  return n;
}

int snprintf(char *buf, size_t size, const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  int n = vsnprintf(buf, size, fmt, args);
  va_end(args);
  return n;
}

}  // namespace rt
