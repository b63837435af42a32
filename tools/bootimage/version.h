// Which bootimage this is: the project's version and the git description
// of the tree it was built from.
#pragma once

#include <string>

namespace bootimage {

// "0.1": what images record ("bootimage 0.1") and what the manual page shows.
const char *tool_version();
// "bootimage 0.1 (c8ff085-dirty)"; without the parentheses when the tree
// was no git checkout.
std::string tool_version_line();

}  // namespace bootimage
