// A minimal loader template for host tests: PE32+ headers laid out as the
// gnu-efi AArch64 start-up object writes them and the loader's build step
// edits them (image base 0, file offsets equal to addresses), a code section
// and a data section that holds an unfilled image info block and whose
// zero-initialised end is not in the file. It cannot run; it stands in for
// bootstrap.efi wherever only the image layout matters.
#pragma once

#include <stdint.h>

#include <vector>

namespace Fake {

struct Synthetic_template {
  static constexpr uint32_t text_address = 0x1000;
  static constexpr uint32_t text_size = 0x1000;
  static constexpr uint32_t data_address = 0x2000;
  static constexpr uint32_t data_size = 0x200;         // the file part, up to _file_end
  static constexpr uint32_t data_memory_size = 0x400;  // up to _edata, bss included
  static constexpr uint32_t info_block_offset = data_address + 0x10;
};

std::vector<uint8_t> synthetic_template();

}  // namespace Fake
