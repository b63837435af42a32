// The loader's benchmarks: each group prints measured figures beside their
// limit, as medians of BENCH_REPS repetitions (default 7).
//   loader_bench [--tool BOOTIMAGE] [--target-dir DIR] [--work-dir DIR] [GROUP...]
// Groups: copy, tool, footprint (default: all of them, in the numbered order).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <set>
#include <string>

#include "copy_bench.h"
#include "footprint_bench.h"
#include "image_tool_bench.h"
#include "timing.h"

namespace {

void usage() {
  fprintf(stderr,
          "usage: loader_bench [--tool BOOTIMAGE] [--target-dir DIR] [--work-dir DIR] "
          "[copy|tool|footprint]...\n");
  exit(2);
}

}  // namespace

int main(int argc, char **argv) {
  std::string tool = "tools/bootimage/bootimage", target_dir = "../target", work_dir = "bench-work";
  std::set<std::string> groups;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc)
        usage();
      return argv[++i];
    };
    if (a == "--tool")
      tool = value();
    else if (a == "--target-dir")
      target_dir = value();
    else if (a == "--work-dir")
      work_dir = value();
    else if (a == "copy" || a == "tool" || a == "footprint")
      groups.insert(a);
    else
      usage();
  }
  auto wanted = [&](const char *g) { return groups.empty() || groups.count(g); };
  setvbuf(stdout, nullptr, _IOLBF, 0);
  unsigned reps = bench::repetitions(7);
  if (wanted("copy"))
    bench::run_copy_group(reps);
  if (wanted("tool"))
    bench::run_image_tool_group(reps, {tool, target_dir + "/bootstrap.efi", work_dir});
  if (wanted("footprint"))
    bench::run_footprint_group(target_dir);
  return 0;
}
