#include "cmdline.h"

#include "rt/ctype.h"
#include "rt/stdlib.h"
#include "rt/string.h"

const char *find_option(const char *text, const char *option) {
  if (!text)
    return nullptr;
  for (const char *p = rt::strstr(text, option); p; p = rt::strstr(p + 1, option)) {
    if (p == text || rt::isspace(p[-1]))
      return p;
  }
  return nullptr;
}

bool parse_memory_size(const char *text, uint64_t *value, const char **end) {
  char *after;
  unsigned long v = rt::strtoul(text, &after, 0);
  if (v == ~0UL)
    return true;
  switch (*after) {
  case 'K': case 'k': v <<= 10; ++after; break;
  case 'M': v <<= 20; ++after; break;
  case 'G': v <<= 30; ++after; break;
  default: break;
  }
  *value = v;
  *end = after;
  return false;
}
