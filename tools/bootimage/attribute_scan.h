// Walking every attribute block of an image at once. Blocks may share
// records (a crafted image can point all its modules into one long block):
// walks that reach the same record go on as one, so the whole scan costs no
// more than the bytes it passes, whatever the number of blocks.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "boot_modules/image_format.h"
#include "bootimage/loaded_image.h"

namespace bootimage {

struct Block_scan {
  bool broken = false;  // a record runs out of the loaded image or of the file data
  uint64_t end = 0;     // just past the end byte; where the block broke off when broken
  // The first problem met: the break, a record with reserved tag bits, or
  // a key the image writer cannot have written (empty, with a NUL or "=").
  std::string problem;
  // The first record whose value ends in NUL bytes: sound, but its length
  // may be wrong.
  std::string warning;
  uint64_t records = 0;  // how many records the block has (up to the break)
  // The first record with each key the loader reads.
  bool has_nodes = false, has_reloc = false, has_compress = false;
  Boot_image::Attribute_record nodes{}, reloc{}, compress{};
};

// starts: the address of each block's first record (just after "ATTR").
// Returns one result per start, in the same order. steps: when given,
// receives how many records and end bytes were read in all.
std::vector<Block_scan> scan_attribute_blocks(const Loaded_image &image,
                                              const std::vector<uint64_t> &starts,
                                              uint64_t *steps = nullptr);

}  // namespace bootimage
