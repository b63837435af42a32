// Group 2, second part: the ELF loader's segment copy against glibc's memcpy.
#pragma once

namespace bench {

void run_segment_copy_group(unsigned reps);

}  // namespace bench
