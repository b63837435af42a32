// The loader's main driver: from the loader command line to the kernel entry.
#pragma once

#include <stdint.h>

// Runs the whole boot; returns only if the platform's hand-off returns.
void startup(const char *cmdline);

// Sets every byte of [begin, end] to value, with a progress line.
void verbose_memset(unsigned long begin, unsigned long end, uint8_t value);
