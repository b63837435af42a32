// Running a program for a benchmark, with its standard output sent to a
// file; returns its exit status (-1 when it could not run).
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace bench {

int run_program(const std::vector<std::string> &argv, const std::string &stdout_path);

// The CPUs the benchmark may use, noted before it pins itself to one.
void remember_cpus();

struct Program_run {
  int status;               // as run_program
  uint64_t peak_rss_bytes;  // the program's peak resident memory
};
// run_program, on all the CPUs remember_cpus noted (a program that uses
// several cores gets them), measuring its peak resident memory.
Program_run run_program_on_all_cpus(const std::vector<std::string> &argv,
                                    const std::string &stdout_path);

}  // namespace bench
