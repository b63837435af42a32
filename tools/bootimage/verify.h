// Checking a built boot image: what the firmware checks in its PE32+
// headers, what the loader checks and relies on in the info block, the
// module information and the three programs, the MD5 of every module, and
// the layout invariants of the format (every byte of the module
// information belongs to one of its structures).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "bootimage/board_sim/boards.h"
#include "bootimage/image_reader.h"

namespace bootimage {

struct Verify_report {
  std::vector<std::string> problems;  // one line each, escaped
  std::vector<std::string> warnings;  // sound, but probably not meant
};

Verify_report verify(const Image_contents &image);

// The loader's own verdict: the image booted on the simulated board; every
// reason the loader would stop there is a problem, its warnings are
// warnings.
void add_boot_findings(const board_sim::Board &board, const uint8_t *file, size_t size,
                       Verify_report &report);

// The problems of the image in bytes (an image too broken to read gives
// one problem that says why); empty for a sound image.
std::vector<std::string> verify_image(const uint8_t *bytes, size_t size);
inline std::vector<std::string> verify_image(const std::vector<uint8_t> &bytes) {
  return verify_image(bytes.data(), bytes.size());
}

}  // namespace bootimage
