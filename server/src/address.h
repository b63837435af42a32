// Addresses and the pointers the loader reaches memory through. The loader
// runs on the firmware's identity mapping: a physical address (after the
// platform's to_virt, where copies ask for it) is a pointer, and a pointer
// is the address of what it points at. These two are the only conversions
// between them.
//
// On the host (tests, the image tool's simulated boards) the physical
// memory may lie at an offset in the host's address space, so that a
// board's RAM from address 0 up can be simulated: the host's fakes set it
// (0 by default). "%p" prints a pointer's address (rt/format.cc).
#pragma once

#include <stdint.h>

#if defined(__aarch64__)
constexpr uintptr_t host_memory_offset = 0;
#else
extern uintptr_t host_memory_offset;
#endif

template <typename T = uint8_t> inline T *to_pointer(uint64_t address) {
  return reinterpret_cast<T *>(static_cast<uintptr_t>(address) + host_memory_offset);
}

inline uint64_t to_address(const volatile void *pointer) {
  return reinterpret_cast<uintptr_t>(pointer) - host_memory_offset;
}
