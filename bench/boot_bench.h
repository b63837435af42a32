// Group 1: whole simulated boots against one host memmove of the bytes they
// must move; also the ELF segment copy (group 2) and the boot's stack
// high-water mark (group 4), which need the same simulated machine.
#pragma once

#include <stdint.h>

namespace bench {

void run_boot_group(unsigned reps);
void run_segment_copy_group(unsigned reps);

// Bytes of stack one whole boot uses, measured on a fresh patterned stack.
uint64_t boot_stack_high_water();

}  // namespace bench
