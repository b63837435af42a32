// The 4 KiB page: the granule of module placement, of the kernel's records
// and of region merging. Rounding up wraps to 0 in the last page of the
// address space; callers that care check for that. The host image tool shares
// this header, so it uses nothing but the compiler's own headers.
#pragma once

#include <stdint.h>

namespace Page {
constexpr unsigned size_log2 = 12;
constexpr uint64_t size = uint64_t(1) << size_log2;
constexpr uint64_t mask = size - 1;
constexpr uint64_t round_down(uint64_t v) { return v & ~mask; }
constexpr uint64_t round_up(uint64_t v) { return (v + mask) & ~mask; }
}  // namespace Page
