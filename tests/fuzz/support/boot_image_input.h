// Where the boot image target puts a fuzzed image: the loader image as the
// image tool writes it (synthetic loader template, file offsets equal to
// addresses), loaded at image_base; RAM for the modules elsewhere.
#pragma once

#include <stdint.h>

namespace Fuzz {

struct Boot_image_input {
  static constexpr uint64_t image_base = 0x4000000;
  static constexpr uint64_t image_room = 0x200000;  // mapped; past the input poisoned
  static constexpr uint64_t max_image = 0x100000;
  static constexpr uint64_t info_offset = 0x2010;  // Fake::Synthetic_template::info_block_offset
  static constexpr uint64_t ram_base = 0x1000000;
  static constexpr uint64_t ram_size = 0x800000;
  static constexpr uint64_t module_address = 0x1100000;
};

}  // namespace Fuzz
