// The command line of one command, read with getopt_long as every Linux
// tool reads its own: "--opt=value" and "--opt value", "-o value" and
// "-ovalue", unambiguous prefixes of long names, options and words in any
// order, "--" ending the options. Messages name the command and the option.
#pragma once

#include <string>
#include <vector>

#include "bootimage/error.h"

namespace bootimage {

struct Option_spec {
  const char *name;  // the long name, without "--"
  int key;           // a short option's letter; 0: long only
  bool takes_value;
};

struct Given_option {
  std::string name;  // "--output" (the long name also when the short one was given)
  std::string value;
};

struct Command_line {
  std::vector<Given_option> options;  // in the order given
  std::vector<std::string> words;     // the rest, in order
  bool help = false;                  // --help or -h
};

// Throws Usage_error for an unknown or ambiguous option and for a missing
// value. --help and -h are known to every command.
Command_line parse_command_line(const std::string &command, const std::vector<std::string> &args,
                                const std::vector<Option_spec> &specs);

}  // namespace bootimage
