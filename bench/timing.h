// Timing for the benchmarks: a monotonic clock, medians of repeated runs and
// the table lines that put a measured figure beside its limit.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

namespace bench {

// Seconds on the monotonic clock.
double now();

// Keeps the compiler from dropping or moving memory work across this point.
inline void clobber() { asm volatile("" ::: "memory"); }

struct Pair_times {
  double ours;
  double limit;
  double ratio() const { return limit > 0 ? ours / limit : 0; }
};

// Runs ours and limit alternately, reps times each (after one untimed round
// of both), and returns the median time of each. Alternating keeps slow
// drifts of a shared machine from favouring one side.
Pair_times median_pair(unsigned reps, const std::function<void()> &ours,
                       const std::function<void()> &limit);

// The median time of reps runs of f (after one untimed run).
double median_time(unsigned reps, const std::function<void()> &f);

// "12.3 ns", "4.56 ms", "1.23 s".
std::string format_time(double seconds);
// "1 KiB", "64 MiB", "3.5 MiB".
std::string format_size(uint64_t bytes);
// Bytes per second as "12.3 GB/s".
std::string format_rate(double bytes, double seconds);

// Repetitions: BENCH_REPS from the environment, or the default.
unsigned repetitions(unsigned fallback);

// A group heading with the repetition count, and the libc note if one is set.
void print_group(const char *title, unsigned reps);
void set_libc_note(const std::string &note);

}  // namespace bench

namespace bench {

// The median of a list of times (0 for none).
double median(std::vector<double> times);

}  // namespace bench
