// Group 1: whole simulated boots against one host memmove of the bytes they
// must move; also the boot's stack high-water mark (group 4), measured on
// the same simulated machine.
#pragma once

#include <stdint.h>

namespace bench {

void run_boot_group(unsigned reps);
// Group 7, host part: whole boots of 256 MiB of realistic data modules
// stored plain, with zstd and with lz4.
void run_compressed_boot_group(unsigned reps);

// Bytes of stack one whole boot uses, measured on a fresh patterned stack.
uint64_t boot_stack_high_water();

}  // namespace bench
