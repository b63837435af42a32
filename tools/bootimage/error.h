// Every problem the tool finds is reported by throwing this; the command
// line turns it into a message on standard error and a non-zero exit.
#pragma once

#include <stdexcept>
#include <string>

namespace bootimage {

struct Error : std::runtime_error {
  explicit Error(const std::string &what) : std::runtime_error(what) {}
};

// Wrong usage of the command line: exit status 2 and a pointer to --help.
struct Usage_error : Error {
  using Error::Error;
};

}  // namespace bootimage
