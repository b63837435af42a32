// Cache maintenance before the kernel starts. The loader runs with the MMU
// and data cache on, as the firmware left them, so what it wrote for the
// kernel may still sit in the data cache: a kernel that starts with its
// caches off would miss it, and instruction fetches could see stale memory.
#pragma once

#include <stdint.h>

class Written_ranges;

// The smallest data cache line of the CPU in bytes (CTR_EL0.DminLine).
uint64_t data_cache_line_size();

// Cleans every range to the point of coherency, line by line, then
// invalidates the instruction caches, with the barriers that order each
// step before the next and before the first fetch from the kernel.
void prepare_caches_for_kernel(const Written_ranges &ranges);
