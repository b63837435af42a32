#include "tool_runs.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>

#include "process.h"
#include "timing.h"

namespace bench {

void fail(const std::string &what) {
  fprintf(stderr, "bench: %s\n", what.c_str());
  exit(1);
}

uint64_t size_of(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

Measured measure(const std::vector<std::string> &argv, const std::string &out, bool must_succeed) {
  double start = now();
  Program_run r = run_program_on_all_cpus(argv, out);
  double t = now() - start;
  if (must_succeed && r.status != 0)
    fail("failed: " + argv[0] + " " + (argv.size() > 1 ? argv[1] : "") + " (output in " + out +
         ")");
  return {t, r.peak_rss_bytes, r.status};
}

Measured best_of(unsigned reps, const std::vector<std::string> &argv, const std::string &out,
                 bool must_succeed) {
  Measured best = measure(argv, out, must_succeed);
  best.seconds = 1e30;
  for (unsigned i = 0; i < reps; ++i) {
    Measured m = measure(argv, out, must_succeed);
    best.seconds = std::min(best.seconds, m.seconds);
    best.peak = std::max(best.peak, m.peak);
  }
  return best;
}

void header() { printf("  %-44s %10s %11s %12s\n", "", "time", "rate", "peak memory"); }

void row(const char *what, const Measured &m, uint64_t bytes) {
  printf("  %-44s %10s %11s %12s\n", what, format_time(m.seconds).c_str(),
         format_rate(static_cast<double>(bytes), m.seconds).c_str(), format_size(m.peak).c_str());
}

}  // namespace bench
