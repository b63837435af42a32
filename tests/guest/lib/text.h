// Text helpers for the guest programs (no C library is linked).
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace guest {

size_t text_length(const char *s);
bool text_equal(const char *a, const char *b);
bool starts_with(const char *s, const char *prefix);
// First occurrence of needle in s (plain substring search), or null.
const char *find_text(const char *s, const char *needle);
// First occurrence that begins the text or follows white space, or null.
const char *find_word(const char *s, const char *word);
bool is_space(char c);

// Reads a number like strtol/strtoul with base 0: leading white space, a
// sign, "0x" for hexadecimal, a leading 0 for octal. *end is set past the
// digits (to s when there are none).
int64_t read_signed(const char *s, const char **end);
uint64_t read_unsigned(const char *s, const char **end);
// Reads hexadecimal digits (no prefix, no sign) at s.
uint64_t read_hex(const char *s, const char **end);

}  // namespace guest
