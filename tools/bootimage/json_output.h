// "list --json" and "verify --json": what the text listings say, as one
// JSON object with stable keys (the manual page lists them). Texts from the
// image are given as the listings print them: escaped, bytes outside
// printable ASCII as \xHH; a text the image does not end inside it is null.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "bootimage/image_reader.h"
#include "bootimage/signing_commands.h"
#include "bootimage/verify.h"

namespace bootimage {

// Returns what list_image() returns.
int list_image_json(const std::string &path, const Image_contents &image, std::ostream &out);

// One problem or warning line split into where it lies and what it is:
// "module 3 'name': size 0" gives place "module 3 'name'" and module 3.
// labels: module_label() of each module, so that names holding quotes or
// colons are told apart exactly.
struct Problem_place {
  std::string place;  // "PE", "info block", "header", "module N 'NAME'", ...; "image" when none
  long module = -1;   // the module's index when the place is a module
  std::string message;
};
Problem_place problem_place(const std::string &line, const std::vector<std::string> &labels);

// Prints the report; image: what verify read (null when it could not read
// it). Returns 0 for a sound image, 1 otherwise.
int print_verify_json(const std::string &path, const Image_contents *image,
                      const Verify_report &report, const Signature_report &signature,
                      std::ostream &out);

}  // namespace bootimage
