// The C names that the target link needs (libfdt, the compiler's own calls
// to memcpy/memset, static-object registration, libfdt's stack protector),
// as thin forwards to the runtime.
#include <stddef.h>
#include <stdint.h>

#include "panic.h"
#include "rt/stdlib.h"
#include "rt/string.h"

extern "C" {

void *memcpy(void *dst, const void *src, size_t n) { return rt::memcpy(dst, src, n); }
void *memmove(void *dst, const void *src, size_t n) { return rt::memmove(dst, src, n); }
void *memset(void *dst, int c, size_t n) { return rt::memset(dst, c, n); }
int memcmp(const void *a, const void *b, size_t n) { return rt::memcmp(a, b, n); }
void *memchr(const void *s, int c, size_t n) { return rt::memchr(s, c, n); }
size_t strlen(const char *s) { return rt::strlen(s); }
size_t strnlen(const char *s, size_t max) { return rt::strnlen(s, max); }
char *strchr(const char *s, int c) { return rt::strchr(s, c); }
char *strrchr(const char *s, int c) { return rt::strrchr(s, c); }
int strcmp(const char *a, const char *b) { return rt::strcmp(a, b); }
int strncmp(const char *a, const char *b, size_t n) { return rt::strncmp(a, b, n); }
char *strstr(const char *haystack, const char *needle) { return rt::strstr(haystack, needle); }
unsigned long strtoul(const char *s, char **end, int base) { return rt::strtoul(s, end, base); }
long strtol(const char *s, char **end, int base) { return rt::strtol(s, end, base); }

// With -fno-use-cxa-atexit the compiler registers static destructors here.
int atexit(void (*fn)(void)) { return rt::atexit(fn); }

// The canary that libfdt's stack-protected functions check. There is no
// entropy source this early; the zero low byte stops string overruns.
uintptr_t __stack_chk_guard = 0x2f8a61c3e7d45b00;

[[noreturn]] void __stack_chk_fail(void) {
  panic("Stack smashing detected: a stack buffer overran its bounds");
}

}  // extern "C"
