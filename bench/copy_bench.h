// Group 2: the runtime's copy and fill routines against the host C library's.
#pragma once

namespace bench {

void run_copy_group(unsigned reps);

}  // namespace bench
