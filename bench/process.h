// Running a program for a benchmark, with its standard output sent to a
// file; returns its exit status (-1 when it could not run).
#pragma once

#include <string>
#include <vector>

namespace bench {

int run_program(const std::vector<std::string> &argv, const std::string &stdout_path);

}  // namespace bench
