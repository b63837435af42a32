// printf-style formatting of the freestanding runtime: conversions d i u x X
// o p s c % (n is not supported), flags "-+ #0", field width and precision
// including "*", length modifiers hh h l ll z j t. A null %s prints "(null)";
// an unknown conversion is printed as it stands.
#pragma once

#include <stdarg.h>
#include <stddef.h>

namespace rt {

// Receives the formatted characters one by one.
struct Format_sink {
  void (*put)(Format_sink *self, char c);
};

// Formats into the sink; returns the number of characters produced.
int vformat(Format_sink *sink, const char *fmt, va_list args);

int vsnprintf(char *buf, size_t size, const char *fmt, va_list args);
int snprintf(char *buf, size_t size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

}  // namespace rt
