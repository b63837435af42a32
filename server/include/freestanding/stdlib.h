// The C library functions of the freestanding target build that libfdt and
// the compiler's static-object registration need, as exported by
// server/src/rt/c_symbols_target.cc. Loader code uses rt/stdlib.h instead.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

unsigned long strtoul(const char *s, char **end, int base);
int atexit(void (*fn)(void));

#ifdef __cplusplus
}
#endif
