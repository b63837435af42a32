// The image as the firmware lays it out in memory: the PE headers and each
// section's file data at their addresses, everything else up to SizeOfImage
// zero-filled. Addresses are link addresses (offsets from the image's first
// byte in memory), the way the loader's offsets count.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "bootimage/pe_image.h"

namespace bootimage {

class Loaded_image {
public:
  Loaded_image() = default;
  // file: the whole file, which must outlive this; pe: its parsed headers.
  Loaded_image(const uint8_t *file, uint64_t file_size, const Pe_image &pe);

  uint64_t size() const { return image_size; }  // SizeOfImage
  bool inside(uint64_t address, uint64_t length) const {
    return address <= image_size && length <= image_size - address;
  }
  // The file bytes at address and how many of them follow without a break;
  // null where the memory there does not come from the file.
  const uint8_t *file_bytes(uint64_t address, uint64_t *room) const;
  // length bytes at address, all from the file in one piece, or null.
  const uint8_t *file_bytes(uint64_t address, uint64_t length) const;
  // Inside the image, but memory the firmware fills with zeros.
  bool zero_filled(uint64_t address) const;
  // File offset of the byte at address, or -1 when it does not come from the file.
  int64_t file_offset(uint64_t address) const;
  // Address of the byte at a file offset, or -1 when the firmware does not load it.
  int64_t address_of(uint64_t file_offset) const;
  // What the firmware leaves at memory (size() bytes, all zero before):
  // the file's bytes where they come from the file; the rest stays zero.
  // Only the file's bytes are written, so a large SizeOfImage over fresh
  // pages costs nothing. With release_file the file's pages are dropped
  // behind the copy (a file mapping, or memory of a process that has no
  // more use for it), so that the image is not held twice.
  void copy_to(uint8_t *memory, bool release_file = false) const;

private:
  struct Run {
    uint64_t address, size, file_offset;
  };
  const Run *run_at(uint64_t address) const;

  const uint8_t *file = nullptr;
  uint64_t image_size = 0;
  std::vector<Run> runs;  // ascending, not overlapping
};

}  // namespace bootimage
