/*
 * Scans command line text in place for options at word starts and for sizes with units.
 */
#include "cmdline.h"

#include "rt/ctype.h"
#include "rt/stdlib.h"
#include "rt/string.h"

const char *find_option(const char *text, const char *option) {
  if (!text)
    return nullptr;
  for (const char *p = rt::strstr(text, option); p; p = rt::strstr(p + 1, option)) {
    // For "mem=", the text "xmem=1 mem=2" passes over the first hit and returns the second.
    if (p == text || rt::isspace(p[-1]))
      return p;
  }
  return nullptr;
}

bool parse_memory_size(const char *text, uint64_t *value, const char **end) {
  char *after;
  unsigned long v = rt::strtoul(text, &after, 0);
  // strtoul returns this on overflow, so the largest number itself fails too.
  if (v == ~0UL)
    return true;
  unsigned shift = 0;
  switch (*after) {
  case 'K':
  case 'k': shift = 10; break;
  case 'M': shift = 20; break;
  case 'G': shift = 30; break;
  default: break;
  }
  if (shift) {
    // The size in bytes must fit 64 bits; a shift would drop the high bits.
    if (v > (~0UL >> shift))
      return true;
    // 4K becomes 4 << 10 = 4096.
    v <<= shift;
    ++after;
  }
  *value = v;
  *end = after;
  return false;
}
