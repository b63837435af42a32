// INTERIM: forwards the runtime to the host C library until the freestanding
// implementation lands. Host build only; to be deleted by the runtime work.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "rt/format.h"
#include "rt/stdlib.h"
#include "rt/string.h"
#include "rt/constructors.h"

namespace rt {
// Lets a host build use the rt:: interface by handing its calls to the host C library. The ::
// before each library call matters: inside namespace rt a plain strlen would find the wrapper and
// call itself without end. The only state kept between calls is the atexit counter.
size_t strlen(const char *s) { return ::strlen(s); }
size_t strnlen(const char *s, size_t m) { return ::strnlen(s, m); }
int strcmp(const char *a, const char *b) { return ::strcmp(a, b); }
int strncmp(const char *a, const char *b, size_t n) { return ::strncmp(a, b, n); }
char *strchr(const char *s, int c) { return const_cast<char *>(::strchr(s, c)); }
char *strrchr(const char *s, int c) { return const_cast<char *>(::strrchr(s, c)); }
char *strstr(const char *h, const char *n) { return const_cast<char *>(::strstr(h, n)); }
void *memchr(const void *s, int c, size_t n) { return const_cast<void *>(::memchr(s, c, n)); }
int memcmp(const void *a, const void *b, size_t n) { return ::memcmp(a, b, n); }
void *memcpy(void *d, const void *s, size_t n) { return ::memcpy(d, s, n); }
void *memmove(void *d, const void *s, size_t n) { return ::memmove(d, s, n); }
void *memset(void *d, int c, size_t n) { return ::memset(d, c, n); }
unsigned long strtoul(const char *s, char **e, int b) { return ::strtoul(s, e, b); }
long strtol(const char *s, char **e, int b) { return ::strtol(s, e, b); }
static unsigned atexit_n;
// Drops the function pointer and only counts the call, so the result is 0 however many are
// registered.
int atexit(void (*)()) { ++atexit_n; return 0; }
unsigned atexit_count() { return atexit_n; }
int vformat(Format_sink *sink, const char *fmt, va_list args) {
  char buf[4096];
  int n = ::vsnprintf(buf, sizeof buf, fmt, args);
  // For a 5000-character result n is 5000, but the loop ends after index 4094, so the NUL in
  // buf[4095] never reaches the sink. A negative n sends nothing.
  for (int i = 0; i < n && i < (int)sizeof buf - 1; ++i) sink->put(sink, buf[i]);
  return n;
}
int vsnprintf(char *b, size_t s, const char *f, va_list a) { return ::vsnprintf(b, s, f, a); }
int snprintf(char *b, size_t s, const char *f, ...) {
  va_list a; va_start(a, f); int n = ::vsnprintf(b, s, f, a); va_end(a); return n;
}
void run_constructors(Image::Constructor const *b, Image::Constructor const *e) {
  // Stops on equality alone, so b must reach e in whole entries.
  for (; b != e; ++b) if (*b) (*b)();
}
}  // namespace rt
