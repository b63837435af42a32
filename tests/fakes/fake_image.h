// Host side of the image link layer: tests say where "the loader image"
// lies (usually a built image copied into simulated RAM) and which
// constructor tables it has.
#pragma once

#include <stdint.h>

#include <vector>

#include "hw/image.h"

namespace Fake {

struct Image_state {
  uintptr_t base = 0;
  uint8_t *info_block = nullptr;
  // 0: not set; the image then reaches to the end of the address space.
  uint64_t size = 0;
  // What the loader's own sections take from base; 0: not known.
  uint64_t sections_size = 0;
  std::vector<Image::Constructor> tables[Image::constructor_table_count];

  static Image_state &get();
  void reset() { *this = Image_state(); }
  // The loader image lies at base with size bytes, its info block (as the
  // firmware loaded it, not yet shifted) at info_block.
  void point_at(uintptr_t image_base, uint64_t image_size, uint8_t *image_info_block) {
    base = image_base;
    size = image_size;
    info_block = image_info_block;
  }
};

}  // namespace Fake
