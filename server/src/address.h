// Addresses and the pointers the loader reaches memory through. The loader
// runs on the firmware's identity mapping: a physical address (after the
// platform's to_virt, where copies ask for it) is a pointer, and a pointer
// is the address of what it points at. These two are the only conversions
// between them.
#pragma once

#include <stdint.h>

template <typename T = uint8_t> inline T *to_pointer(uint64_t address) {
  return reinterpret_cast<T *>(static_cast<uintptr_t>(address));
}

inline uint64_t to_address(const volatile void *pointer) {
  return reinterpret_cast<uintptr_t>(pointer);
}
