// The loader's benchmarks: each group prints measured figures beside their
// limit, as medians of BENCH_REPS repetitions (default 7).
//   loader_bench [--tool BOOTIMAGE] [--target-dir DIR] [--work-dir DIR]
//                [--libc-note TEXT] [--board-payload FILE] [GROUP...]
// --libc-note: a line printed under each heading that compares with libc,
// saying how libc was set up for this run (scripts/bench.sh restricts it
// with GLIBC_TUNABLES for a second run). --board-payload: the decompression
// group also writes the input of the board's decompression program there.
// --write-system-data: writes the realistic data of group 7's board part
// into DIR (elf.bin, text.txt, random.bin) after the groups asked for.
// Groups: boot, copy, tool, footprint, decompress, compressed-boot (default:
// all of them, in the numbered order).
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <set>
#include <string>

#include "boot_bench.h"
#include "copy_bench.h"
#include "decompress_bench.h"
#include "footprint_bench.h"
#include "image_tool_bench.h"
#include "process.h"
#include "segment_bench.h"
#include "timing.h"

namespace {

void usage() {
  fprintf(stderr,
          "usage: loader_bench [--tool BOOTIMAGE] [--target-dir DIR] [--work-dir DIR]\n"
          "                    [--libc-note TEXT] [--board-payload FILE]\n"
          "                    [--write-system-data DIR]\n"
          "                    [boot|copy|tool|footprint|decompress|compressed-boot]...\n");
  exit(2);
}

}  // namespace

int main(int argc, char **argv) {
  std::string tool = "tools/bootimage/bootimage", target_dir = "../target", work_dir = "bench-work";
  std::string board_payload, system_data;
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
    else if (a == "--board-payload")
      board_payload = value();
    else if (a == "--libc-note")
      bench::set_libc_note(value());
    else if (a == "--write-system-data")
      system_data = value();
    else if (a == "boot" || a == "copy" || a == "tool" || a == "footprint" || a == "decompress" ||
             a == "compressed-boot")
      groups.insert(a);
    else
      usage();
  }
  auto wanted = [&](const char *g) {
    return (groups.empty() && system_data.empty()) || groups.count(g);
  };
  setvbuf(stdout, nullptr, _IOLBF, 0);
  // One CPU for the whole run: no migrations between the two sides of a pair.
  // Programs that group 3 runs get all of them back.
  bench::remember_cpus();
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  CPU_SET(sched_getcpu(), &cpus);
  sched_setaffinity(0, sizeof cpus, &cpus);
  unsigned reps = bench::repetitions(7);
  if (wanted("boot"))
    bench::run_boot_group(reps);
  if (wanted("copy")) {
    bench::run_copy_group(reps);
    bench::run_segment_copy_group(reps);
  }
  if (wanted("tool"))
    bench::run_image_tool_group(reps, {tool, target_dir + "/bootstrap.efi", work_dir});
  if (wanted("footprint"))
    bench::run_footprint_group(target_dir);
  if (wanted("decompress"))
    bench::run_decompress_group(reps, board_payload);
  if (wanted("compressed-boot"))
    bench::run_compressed_boot_group(reps);
  if (!system_data.empty() && !bench::write_system_data(system_data))
    return 1;
  return 0;
}
