/*
 * Measures peak memory growth in one of two ways, chosen at compile time. With AddressSanitizer,
 * allocation hooks keep a running byte count and its maximum; otherwise the resident size at the
 * start is compared with the kernel's peak. Both keep their state in globals that the constructor
 * sets, so a second object would restart the first one's measurement.
 */
#include "fakes/memory_peak.h"

#include <stddef.h>

#include <atomic>
#include <fstream>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#define MEMORY_PEAK_HEAP_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MEMORY_PEAK_HEAP_HOOKS 1
#endif
#endif

#ifdef MEMORY_PEAK_HEAP_HOOKS
// The sanitizer runtime's allocator interface (GCC ships no header for it).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void *, size_t),
                                                         void (*)(const volatile void *));
extern "C" size_t __sanitizer_get_allocated_size(const volatile void *);
#endif

namespace Fake {

namespace {

#ifdef MEMORY_PEAK_HEAP_HOOKS
std::atomic<bool> counting{false};
std::atomic<int64_t> in_use{0}, most{0};

void on_malloc(const volatile void *, size_t size) {
  if (!counting)
    return;
  int64_t now = in_use += static_cast<int64_t>(size);
  // A failed exchange reloads seen, so the loop ends once most is at least now, and a larger peak
  // from another thread is kept.
  for (int64_t seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
  }
}

// Blocks from before the start are subtracted too, so in_use can go negative: freeing 100 old
// bytes and then taking 150 gives a peak of 50.
void on_free(const volatile void *p) {
  if (counting && p)
    in_use -= static_cast<int64_t>(__sanitizer_get_allocated_size(p));
}
#else
uint64_t resident_at_start = 0;

// A field of /proc/self/status in bytes ("VmRSS:", "VmHWM:").
uint64_t status_bytes(const std::string &field) {
  std::ifstream status("/proc/self/status");
  // The number ends at the unit, so "VmRSS: 2048 kB" gives 2048 * 1024 = 2097152.
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field, 0) == 0)
      return std::stoull(line.substr(field.size())) * 1024;
  return 0;
}
#endif

}  // namespace

Memory_peak::Memory_peak() {
#ifdef MEMORY_PEAK_HEAP_HOOKS
  // Hooks cannot be taken out again: installed once, they count when asked.
  static const bool installed = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
  (void)installed;
  in_use = 0;
  most = 0;
  counting = true;
#else
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak resident size is now
  resident_at_start = status_bytes("VmRSS:");
#endif
}

Memory_peak::~Memory_peak() {
#ifdef MEMORY_PEAK_HEAP_HOOKS
  counting = false;
#endif
}

uint64_t Memory_peak::growth() const {
#ifdef MEMORY_PEAK_HEAP_HOOKS
  return static_cast<uint64_t>(most.load());
#else
  uint64_t peak = status_bytes("VmHWM:");
  // A peak below the start counts as 0 instead of wrapping round.
  return peak > resident_at_start ? peak - resident_at_start : 0;
#endif
}

}  // namespace Fake
