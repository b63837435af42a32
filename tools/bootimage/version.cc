/*
 * Builds the version texts from two macros; an empty git description drops the parentheses and the
 * space before them.
 */
#include "bootimage/version.h"

namespace bootimage {

const char *tool_version() { return BOOTIMAGE_VERSION; }

std::string tool_version_line() {
  std::string description = BOOTIMAGE_GIT_DESCRIPTION;
  return std::string("bootimage ") + BOOTIMAGE_VERSION +
         (description.empty() ? "" : " (" + description + ")");
}

}  // namespace bootimage
