// The board build has no C library: libfdt, and the calls the compiler emits
// by itself (structure copies, registration of static destructors), reach
// the runtime under the C names.
#include <stddef.h>

#include "rt/stdlib.h"
#include "rt/string.h"

extern "C" {

size_t strlen(const char *s) { return rt::strlen(s); }
size_t strnlen(const char *s, size_t max) { return rt::strnlen(s, max); }
int strcmp(const char *a, const char *b) { return rt::strcmp(a, b); }
int strncmp(const char *a, const char *b, size_t n) { return rt::strncmp(a, b, n); }
char *strchr(const char *s, int c) { return rt::strchr(s, c); }
char *strrchr(const char *s, int c) { return rt::strrchr(s, c); }
char *strstr(const char *haystack, const char *needle) { return rt::strstr(haystack, needle); }
void *memchr(const void *s, int c, size_t n) { return rt::memchr(s, c, n); }
int memcmp(const void *a, const void *b, size_t n) { return rt::memcmp(a, b, n); }
void *memcpy(void *dst, const void *src, size_t n) { return rt::memcpy(dst, src, n); }
void *memmove(void *dst, const void *src, size_t n) { return rt::memmove(dst, src, n); }
void *memset(void *dst, int c, size_t n) { return rt::memset(dst, c, n); }
unsigned long strtoul(const char *s, char **end, int base) { return rt::strtoul(s, end, base); }
long strtol(const char *s, char **end, int base) { return rt::strtol(s, end, base); }
int atexit(void (*fn)()) { return rt::atexit(fn); }

}  // extern "C"
