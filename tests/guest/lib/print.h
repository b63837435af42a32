// Formatted console output for the guest programs: a small printf with the
// conversions d, i, u, x, X, p, s, c and %, flags '-' and '0', field width,
// precision for strings, and the length modifiers h, hh, l, ll and z.
// On the console a line feed goes out as carriage return and line feed.
#pragma once
#include <stdarg.h>

namespace guest {

void print(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void vprint(const char *fmt, va_list args);
// Formats into buf (size bytes, always NUL-terminated; cut when too long).
void format(char *buf, unsigned size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

}  // namespace guest
