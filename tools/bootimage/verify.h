// Checking a built boot image: the layout invariants the loader relies on
// and the ones the tool guarantees, and the MD5 of every module.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace bootimage {

// Every problem found, one message each; empty for a sound image.
std::vector<std::string> verify_image(const std::vector<uint8_t> &bytes);

}  // namespace bootimage
