// Group 3, the reading side and compressed builds: verify and list of a
// 1 GiB image against md5sum of the same file; verify and extract of
// frames that announce gigabytes against zstd -t, lz4 -t and zstd -d on the
// same frames; compressed builds of a 2 GiB module against zstd -1/-19 and
// lz4 -12 on the same file. Time and peak resident memory of each.
#pragma once

#include "image_tool_bench.h"

namespace bench {

void run_image_tool_reading(unsigned reps, const Image_tool_paths &paths);

}  // namespace bench
