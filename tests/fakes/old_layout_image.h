// Boot images in the layout that earlier versions of the image tool wrote:
// no section of its own for the module area, but the loader's data section
// grown over it, with file offsets equal to addresses throughout (the
// zero-initialised data between stored as zeros). The tool must still list,
// verify, extract, sign and boot them.
#pragma once

#include <stdint.h>

#include <vector>

namespace Fake {

// The same image in the earlier layout: image is one the tool built now
// (its module area in the last section, behind the loader's data section).
std::vector<uint8_t> old_layout_image(const std::vector<uint8_t> &image);

}  // namespace Fake
