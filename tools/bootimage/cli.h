// The bootimage command line: build, sign, list, extract, verify.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace bootimage {

struct Cli_environment {
  const char *source_date_epoch = nullptr;  // SOURCE_DATE_EPOCH, or null
  const char *key_passphrase = nullptr;     // BOOTIMAGE_KEY_PASSPHRASE, or null
  bool stderr_is_terminal = false;          // progress lines for large images
  std::string installed_loader;             // the template build takes without -t
  std::istream *standard_input = nullptr;   // what "-l -" reads; null: nothing
};

// args: the arguments after the program name. Returns the exit status:
// 0 success, 1 a failed command (bad input, a verify finding), 2 wrong usage.
int run_cli(const std::vector<std::string> &args, std::ostream &out, std::ostream &err,
            const Cli_environment &env);

// What --help prints.
std::string help_text();

}  // namespace bootimage
