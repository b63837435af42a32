// How much memory a piece of code takes at its peak, counted rather than
// timed. Under AddressSanitizer: the heap bytes in use, so that the
// sanitizer's own quarantine and shadow memory do not count; otherwise the
// kernel's peak resident size (reset at the start). One at a time.
#pragma once

#include <stdint.h>

namespace Fake {

class Memory_peak {
public:
  Memory_peak();  // counts from here
  ~Memory_peak();
  Memory_peak(const Memory_peak &) = delete;
  Memory_peak &operator=(const Memory_peak &) = delete;

  // The most that was in use at any time since, above what was at the start.
  uint64_t growth() const;
};

}  // namespace Fake
