/*
 * Times callables on the monotonic clock and reduces the repeated runs to a median, which one slow
 * run hardly moves. Each callable first runs once untimed, to warm caches and touch memory, and
 * then once per repetition. The rest turns seconds, bytes and rates into table text and prints
 * group headings, with a note kept for the whole process.
 */
#include "timing.h"

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <vector>

namespace bench {

double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

namespace {

double time_once(const std::function<void()> &f) {
  double start = now();
  f();
  // Makes the memory writes of f happen before the clock is read again.
  clobber();
  return now() - start;
}

}  // namespace

// Takes its own copy, so sorting leaves the caller's list in run order.
double median(std::vector<double> v) {
  if (v.empty())
    return 0;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  // An even count averages the middle two: 1, 2, 4, 9 gives 3.
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

Pair_times median_pair(unsigned reps, const std::function<void()> &ours,
                       const std::function<void()> &limit) {
  ours();
  limit();
  std::vector<double> a, b;
  for (unsigned i = 0; i < reps; ++i) {
    a.push_back(time_once(ours));
    b.push_back(time_once(limit));
  }
  // With reps 0 both lists are empty, both medians are 0 and the ratio is 0.
  return {median(a), median(b)};
}

double median_time(unsigned reps, const std::function<void()> &f) {
  f();
  std::vector<double> a;
  for (unsigned i = 0; i < reps; ++i)
    a.push_back(time_once(f));
  return median(a);
}

// The unit is chosen before rounding: 0.000025 s prints as "25.00 us".
std::string format_time(double s) {
  char buf[32];
  if (s < 1e-6)
    snprintf(buf, sizeof buf, "%.1f ns", s * 1e9);
  else if (s < 1e-3)
    snprintf(buf, sizeof buf, "%.2f us", s * 1e6);
  else if (s < 1)
    snprintf(buf, sizeof buf, "%.2f ms", s * 1e3);
  else
    snprintf(buf, sizeof buf, "%.3f s", s);
  return buf;
}

std::string format_size(uint64_t bytes) {
  char buf[32];
  // Whole multiples print without a fraction. 1572864 bytes print as "1.5 MiB", but 1536 as "1536
  // B", since below 1 MiB only whole KiB are shortened.
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0)
    snprintf(buf, sizeof buf, "%llu MiB", static_cast<unsigned long long>(bytes >> 20));
  else if (bytes >= (1u << 20))
    snprintf(buf, sizeof buf, "%.1f MiB", static_cast<double>(bytes) / (1 << 20));
  else if (bytes >= 1024 && bytes % 1024 == 0)
    snprintf(buf, sizeof buf, "%llu KiB", static_cast<unsigned long long>(bytes >> 10));
  else
    snprintf(buf, sizeof buf, "%llu B", static_cast<unsigned long long>(bytes));
  return buf;
}

std::string format_rate(double bytes, double seconds) {
  char buf[32];
  // Decimal units, unlike the sizes: 16 MiB in 2 ms is "8.4 GB/s". A time of 0 gives rate 0
  // instead of a division by zero.
  double rate = seconds > 0 ? bytes / seconds : 0;
  if (rate >= 1e9)
    snprintf(buf, sizeof buf, "%.1f GB/s", rate * 1e-9);
  else
    snprintf(buf, sizeof buf, "%.0f MB/s", rate * 1e-6);
  return buf;
}

unsigned repetitions(unsigned fallback) {
  const char *env = getenv("BENCH_REPS");
  if (env && *env) {
    long n = strtol(env, nullptr, 10);
    // Text that is not a number parses as 0, so it falls back like zero and negative values do.
    if (n > 0)
      return static_cast<unsigned>(n);
  }
  return fallback;
}

namespace {
std::string libc_note;
}

void set_libc_note(const std::string &note) { libc_note = note; }

void print_group(const char *title, unsigned reps) {
  printf("\n== %s (median of %u) ==\n", title, reps);
  if (!libc_note.empty())
    printf("  [%s]\n", libc_note.c_str());
}

}  // namespace bench
