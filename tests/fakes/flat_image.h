// Loaded memory without a boot image around it, for the tool's scanners of
// strings and attribute blocks.
#pragma once

#include <stdint.h>

#include <vector>

#include "bootimage/loaded_image.h"
#include "bootimage/pe_image.h"

namespace Fake {

// size bytes of file data loaded at address 0, then zero_tail bytes of
// memory the firmware zero-fills: one data section, no headers.
struct Flat_image {
  Flat_image(std::vector<uint8_t> data, uint64_t zero_tail = 0) : bytes(std::move(data)) {
    pe.size_of_headers = 0;
    pe.size_of_image = static_cast<uint32_t>(bytes.size() + zero_tail);
    bootimage::Pe_section s{".data",
                            0,
                            static_cast<uint32_t>(bytes.size()),
                            0,
                            static_cast<uint32_t>(bytes.size()),
                            0,
                            bootimage::Pe_image::data_section};
    pe.sections = {s};
    memory = bootimage::Loaded_image(bytes.data(), bytes.size(), pe);
  }
  std::vector<uint8_t> bytes;
  bootimage::Pe_image pe{};
  bootimage::Loaded_image memory;
};

}  // namespace Fake
