// Reading options out of a command line.
#pragma once

#include <stdint.h>

// The first occurrence of option that begins a word (at the start of text or
// right after white space), or null. A null text counts as empty.
const char *find_option(const char *text, const char *option);

// Reads a number (strtoul rules, base 0) with an optional unit K/k, M or G
// right after it. Returns true on FAILURE (the number or its size in bytes
// does not fit 64 bits); on success stores the value in bytes and the
// position after the number and unit.
bool parse_memory_size(const char *text, uint64_t *value, const char **end);
