// "bootimage extract": one module of an image written to a file, a
// compressed one unpacked piece by piece straight into the output.
#pragma once

#include <ostream>
#include <string>

namespace bootimage {

struct Extract_options {
  std::string image, which, output;  // output empty: named by the image
  bool force = false, raw = false, by_name = false;
};

int extract_command(const Extract_options &o, std::ostream &out, std::ostream &err);

}  // namespace bootimage
