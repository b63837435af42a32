// "bootimage pcr IMAGE [--bank BANK] [--json]": the PCR values the loader's
// measurements of IMAGE lead to, worked out from the image alone.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "bootimage/measurements.h"
#include "bootimage/option_parser.h"

namespace bootimage {

// "N measurements:", then one line each: PCR, digest, description.
void print_measurements(const std::vector<Predicted_event> &events, std::ostream &out);

// The options of pcr.
extern const std::vector<Option_spec> pcr_options;

// args: the words after "pcr". Returns the exit status; wrong usage throws
// Usage_error, an unreadable image Error.
int pcr_command(const std::vector<std::string> &args, std::ostream &out);

}  // namespace bootimage
