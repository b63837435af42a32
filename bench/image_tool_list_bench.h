// Group 3, list files: builds from list files whose lines give millions of
// attributes, their peak memory against the list file's size (goal: at most
// four times the list file besides the module buffers), a line of
// 20,000,000 repeats of one key (refused at its second word), and a list
// like the demo's, whose build must stay as fast. With BENCH_TOOL_BEFORE
// naming another bootimage program (an earlier build), every row is
// measured for it too, in the same run.
#pragma once

#include "image_tool_bench.h"

namespace bench {

void run_image_tool_list_files(unsigned reps, const Image_tool_paths &paths);

}  // namespace bench
