// Finding the NUL of every string the module information points to in one
// pass: the strings are visited in address order and a search never passes
// the bytes of an earlier search again, so the scan costs at most the image
// size, however many records point into one long string.
#pragma once

#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

#include "bootimage/loaded_image.h"

namespace bootimage {

struct String_scan {
  bool readable = false;  // NUL-terminated inside the loaded image
  std::string_view text;  // without its NUL
  std::string problem;    // why it is not readable
};

// searched: when given, receives how many bytes were searched for a NUL.
std::vector<String_scan> scan_strings(const Loaded_image &image,
                                      const std::vector<uint64_t> &addresses,
                                      uint64_t *searched = nullptr);

}  // namespace bootimage
