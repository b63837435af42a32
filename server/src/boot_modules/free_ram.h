// The free-RAM search shared by module placement, relocated ELF images,
// program unpacking and the module information block.
#pragma once

#include <stdint.h>

// The lowest free RAM address (inside one ram_list region, overlapping no
// regions_list region) for size bytes, at or above min_addr (but at least 8),
// aligned to 2^align_log2; 0 when there is none.
uint64_t find_free_ram(uint64_t size, uint64_t min_addr, uint64_t max_addr, unsigned align_log2);
