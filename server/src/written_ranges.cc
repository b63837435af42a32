/*
 * Keeps a sorted table of inclusive address ranges: note inserts by start address, joins
 * neighbours that overlap or touch, and closes the smallest gap when the table overflows.
 */
#include "written_ranges.h"

Written_ranges written_for_kernel;

void Written_ranges::merge_into_previous(unsigned i) {
  if (_ranges[i].last > _ranges[i - 1].last)
    _ranges[i - 1].last = _ranges[i].last;
  for (unsigned j = i; j + 1 < _count; ++j)
    _ranges[j] = _ranges[j + 1];
  --_count;
}

void Written_ranges::note(uint64_t address, uint64_t size) {
  if (size == 0)
    return;
  // Address ~0ULL - 1 with size 4 would wrap, so last becomes ~0ULL.
  uint64_t last = size - 1 > ~0ULL - address ? ~0ULL : address + size - 1;
  unsigned at = 0;
  while (at < _count && _ranges[at].first < address)
    ++at;
  for (unsigned j = _count; j > at; --j)
    _ranges[j] = _ranges[j - 1];
  _ranges[at] = {address, last};
  ++_count;

  // Overlapping or touching neighbours become one.
  if (at > 0 && (_ranges[at - 1].last == ~0ULL || _ranges[at - 1].last + 1 >= address))
    merge_into_previous(at--);
  // One range can swallow several successors. ~0ULL is tested first because adding 1 would wrap to
  // 0.
  while (at + 1 < _count &&
         (_ranges[at].last == ~0ULL || _ranges[at].last + 1 >= _ranges[at + 1].first))
    merge_into_previous(at + 1);

  if (_count <= capacity)
    return;
  unsigned closest = 1;
  for (unsigned i = 2; i < _count; ++i)
    if (_ranges[i].first - _ranges[i - 1].last < _ranges[closest].first - _ranges[closest - 1].last)
      closest = i;
  merge_into_previous(closest);
}
