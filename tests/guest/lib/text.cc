/*
 * Scans NUL-terminated strings and parses numbers by hand. The searches are layered: find_word
 * filters the hits of find_text, which tries starts_with at successive positions. Signed and
 * unsigned parsing share read_magnitude and differ in how they apply the sign and saturate. The
 * pointers are dereferenced unchecked, so callers must pass terminated strings.
 */
#include "text.h"

namespace guest {

size_t text_length(const char *s) {
  size_t n = 0;
  while (s[n])
    ++n;
  return n;
}

bool text_equal(const char *a, const char *b) {
  while (*a && *a == *b) {
    ++a;
    ++b;
  }
  // The loop stops at the end of a or at the first difference, so equality here means both ended
  // together.
  return *a == *b;
}

bool starts_with(const char *s, const char *prefix) {
  while (*prefix)
    if (*s++ != *prefix++)
      return false;
  return true;
}

const char *find_text(const char *s, const char *needle) {
  for (; *s; ++s)
    if (starts_with(s, needle))
      return s;
  // An empty needle already matches at the start of a non-empty s, so s is returned here only when
  // the text is empty too.
  return *needle ? nullptr : s;
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

const char *find_word(const char *s, const char *word) {
  // A rejected hit advances by one character: "ab" in "xab ab" is refused at offset 1 and accepted
  // at 4.
  for (const char *p = s; (p = find_text(p, word)); ++p)
    if (p == s || is_space(p[-1]))
      return p;
  return nullptr;
}

namespace {

// The magnitude and sign, as strtoul reads them; *overflow when the
// magnitude does not fit into 64 bits.
uint64_t read_magnitude(const char *s, const char **end, bool *negative, bool *overflow) {
  const char *p = s;
  *negative = false;
  *overflow = false;
  while (is_space(*p))
    ++p;
  if (*p == '+' || *p == '-')
    *negative = *p++ == '-';
  unsigned base = 10;
  // The prefix counts only before a hex digit; "0xg" reads as octal 0 and ends at the 'x'.
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
      ((p[2] >= '0' && p[2] <= '9') || (p[2] >= 'a' && p[2] <= 'f') ||
       (p[2] >= 'A' && p[2] <= 'F'))) {
    base = 16;
    p += 2;
  } else if (p[0] == '0') {
    base = 8;
  }
  uint64_t v = 0;
  const char *digits = p;
  for (;; ++p) {
    unsigned d;
    if (*p >= '0' && *p <= '9')
      d = unsigned(*p - '0');
    else if (*p >= 'a' && *p <= 'z')
      d = unsigned(*p - 'a' + 10);
    else if (*p >= 'A' && *p <= 'Z')
      d = unsigned(*p - 'A' + 10);
    else
      break;
    if (d >= base)
      break;
    // Checked before multiplying, since v * base + d would wrap. Scanning goes on so that *end
    // still passes all the digits.
    if (v > (~uint64_t(0) - d) / base)
      *overflow = true;
    v = v * base + d;
  }
  *end = p == digits ? s : p;
  return v;
}

}  // namespace

uint64_t read_unsigned(const char *s, const char **end) {
  bool negative;
  bool overflow;
  uint64_t v = read_magnitude(s, end, &negative, &overflow);
  if (overflow)
    return ~uint64_t(0);
  return negative ? 0 - v : v;
}

uint64_t read_hex(const char *s, const char **end) {
  uint64_t v = 0;
  for (;; ++s) {
    if (*s >= '0' && *s <= '9')
      v = v * 16 + unsigned(*s - '0');
    else if (*s >= 'a' && *s <= 'f')
      v = v * 16 + unsigned(*s - 'a' + 10);
    else if (*s >= 'A' && *s <= 'F')
      v = v * 16 + unsigned(*s - 'A' + 10);
    else
      break;
  }
  *end = s;
  return v;
}

int64_t read_signed(const char *s, const char **end) {
  bool negative;
  bool overflow;
  uint64_t v = read_magnitude(s, end, &negative, &overflow);
  constexpr uint64_t max = uint64_t(INT64_MAX);
  // A negative magnitude may reach max + 1, that is 2^63, which is INT64_MIN.
  if (negative)
    return overflow || v > max + 1 ? INT64_MIN : int64_t(0 - v);
  return overflow || v > max ? INT64_MAX : int64_t(v);
}

}  // namespace guest
