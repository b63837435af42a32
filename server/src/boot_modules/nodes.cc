#include "boot_modules/nodes.h"

#include "rt/ctype.h"
#include "uefi/output.h"

namespace {

// Decimal digits from p up to end into a wrapping 32-bit number; returns
// the first byte that is not a digit.
const uint8_t *read_number(const uint8_t *p, const uint8_t *end, uint32_t *number) {
  uint32_t n = 0;
  for (; p < end && rt::isdigit(*p); ++p)
    n = n * 10 + (*p - '0');
  *number = n;
  return p;
}

// A segment is "A", "A-B", where either number may be missing (0).
bool parse_segment(const uint8_t *seg, const uint8_t *end, uint32_t *first, uint32_t *last) {
  const uint8_t *p = read_number(seg, end, first);
  if (p == end) {
    *last = *first;
    return true;
  }
  if (*p != '-')
    return false;
  p = read_number(p + 1, end, last);
  return p == end;
}

}  // namespace

bool module_serves_node(const uint8_t *value, uint64_t length, uint32_t node) {
  if (length == 0)
    return true;
  const uint8_t *p = value;
  const uint8_t *end = value + length;
  while (p) {
    // The segment ends at the first ':' unless a NUL comes before it.
    const uint8_t *colon = p;
    while (colon < end && *colon != ':' && *colon != 0)
      ++colon;
    const uint8_t *seg_end = end;
    const uint8_t *next = nullptr;
    if (colon < end && *colon == ':') {
      seg_end = colon;
      if (colon + 1 < end && colon[1] != 0)
        next = colon + 1;
    }
    uint32_t first, last;
    if (!parse_segment(p, seg_end, &first, &last)) {
      rt::printf("Invalid 'nodes' range: %.*s\n", static_cast<int>(seg_end - p),
                 reinterpret_cast<const char *>(p));
      return false;
    }
    if (first <= node && node <= last)
      return true;
    p = next;
  }
  return false;
}
