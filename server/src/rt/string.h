// String and memory functions of the freestanding runtime. The target build
// also exports them under their C names (for libfdt and for the compiler's
// own calls, see c_names_target.cc); loader code always calls the rt::
// versions. memcpy tolerates overlap like memmove.
#pragma once

#include <stddef.h>

namespace rt {

size_t strlen(const char *s);
size_t strnlen(const char *s, size_t max);
int strcmp(const char *a, const char *b);
int strncmp(const char *a, const char *b, size_t n);
char *strchr(const char *s, int c);
char *strrchr(const char *s, int c);
char *strstr(const char *haystack, const char *needle);
void *memchr(const void *s, int c, size_t n);
int memcmp(const void *a, const void *b, size_t n);
void *memcpy(void *dst, const void *src, size_t n);
void *memmove(void *dst, const void *src, size_t n);
void *memset(void *dst, int c, size_t n);

}  // namespace rt
