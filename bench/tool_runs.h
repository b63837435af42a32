// Running the image tool and the programs it is measured against for group
// 3: time and peak resident memory of one run or the fastest of several,
// and the table rows that print them.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace bench {

struct Measured {
  double seconds;
  uint64_t peak;  // resident bytes
  int status;     // as run_program
};

[[noreturn]] void fail(const std::string &what);
uint64_t size_of(const std::string &path);

// One run with standard output to out; a failed run ends the benchmark
// unless must_succeed is false.
Measured measure(const std::vector<std::string> &argv, const std::string &out,
                 bool must_succeed = true);
// The fastest of reps runs (after one untimed run), with the largest peak.
Measured best_of(unsigned reps, const std::vector<std::string> &argv, const std::string &out,
                 bool must_succeed = true);

// "  WHAT  time  rate  peak memory" for bytes handled.
void header();
void row(const char *what, const Measured &m, uint64_t bytes);

}  // namespace bench
