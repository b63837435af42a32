// Running a helper program (sbsign, sbverify) and collecting what it said.
// Data the program should read as a file (a decrypted key, a certificate)
// reaches it through a pipe named /dev/fd/N on its command line, so it
// never lies on disk.
#pragma once

#include <string>
#include <vector>

namespace bootimage {

struct Program_result {
  int status = 0;      // the exit status; 128 + N when killed by signal N
  std::string output;  // standard output and standard error, interleaved
};

// The descriptor number the program reads inputs[i] from: /dev/fd/<that>.
inline int program_input_fd(unsigned i) { return 3 + static_cast<int>(i); }

// argv[0] is looked up in PATH; standard input is /dev/null; files are
// open descriptors the program gets as program_input_fd(inputs.size() + i).
// The program's environment is ours without the key passphrase variable.
// Throws Error when the program cannot be started (install_hint says how
// to get it).
Program_result run_program(const std::vector<std::string> &argv,
                           const std::vector<std::string> &inputs, const std::string &install_hint,
                           const std::vector<int> &files = {});

// The environment a helper program gets: env without the variables that
// carry secrets it does not need.
std::vector<std::string> child_environment(char *const *env);

}  // namespace bootimage
