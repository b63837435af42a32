// strtoul and strtol with the C library's rules and results, errno aside.
#include <limits.h>

#include "rt/ctype.h"
#include "rt/stdlib.h"

namespace rt {
namespace {

// Value of c as a digit in any base up to 36; 36 when it is none.
unsigned digit_value(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'z')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z')
    return c - 'A' + 10;
  return 36;
}

struct Parsed {
  unsigned long magnitude = 0;
  bool negative = false;
  bool overflow = false;  // the magnitude did not fit: it is saturated
};

// The part both functions share: white space, sign, base prefix, digits.
// Sets *end to the first character not used, or to s when nothing parsed.
Parsed parse(const char *s, char **end, int base) {
  Parsed result;
  const char *p = s;
  const char *stop = s;  // where parsing ends if no digit follows
  if (base < 0 || base == 1 || base > 36) {
    if (end)
      *end = const_cast<char *>(s);
    return result;
  }
  while (isspace(*p))
    ++p;
  if (*p == '-' || *p == '+')
    result.negative = *p++ == '-';
  if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    // A "0x" without a hex digit after it is the number 0 ending at the 'x'.
    stop = p + 1;
    p += 2;
    base = 16;
  } else if (base == 0) {
    base = p[0] == '0' ? 8 : 10;
  }
  const unsigned ubase = static_cast<unsigned>(base);
  const char *digits = p;
  for (unsigned d; (d = digit_value(*p)) < ubase; ++p) {
    if (result.magnitude > (ULONG_MAX - d) / ubase)
      result.overflow = true;
    if (!result.overflow)
      result.magnitude = result.magnitude * ubase + d;
  }
  if (p != digits)
    stop = p;
  else
    result.negative = false;
  if (end)
    *end = const_cast<char *>(stop);
  if (result.overflow)
    result.magnitude = ULONG_MAX;
  return result;
}

}  // namespace

unsigned long strtoul(const char *s, char **end, int base) {
  Parsed r = parse(s, end, base);
  if (r.overflow)
    return ULONG_MAX;
  // A negative number is negated in unsigned arithmetic: "-1" is all ones.
  return r.negative ? 0ul - r.magnitude : r.magnitude;
}

long strtol(const char *s, char **end, int base) {
  Parsed r = parse(s, end, base);
  const unsigned long limit_pos = LONG_MAX;
  const unsigned long limit_neg = limit_pos + 1;  // the magnitude of LONG_MIN
  if (r.negative) {
    if (r.overflow || r.magnitude >= limit_neg)
      return LONG_MIN;
    return -static_cast<long>(r.magnitude);
  }
  if (r.overflow || r.magnitude > limit_pos)
    return LONG_MAX;
  return static_cast<long>(r.magnitude);
}

}  // namespace rt
