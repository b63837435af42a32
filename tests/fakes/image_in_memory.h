// Boot images in memory, written as the tool writes them: plan_image and the
// streaming writer, into a buffer instead of an output file.
#pragma once

#include <stdint.h>

#include <vector>

#include "bootimage/image_writer.h"
#include "fakes/bytes.h"

namespace Fake {

// The layout alone, in the order given, with only the format's own checks:
// tests use it to make images the tool refuses. tmpl: the loader image;
// null: the synthetic template.
bootimage::Built_image write_image(const std::vector<uint8_t> *tmpl,
                                   const bootimage::Build_request &request);

// What "bootimage build" writes: checked_request, compress_modules, then
// write_image; the warnings with it.
bootimage::Built_image build_image(const std::vector<uint8_t> *tmpl,
                                   const bootimage::Build_request &request);

// A built image's file bytes by link address, for tests that change them:
// the loader's part lies at its addresses, the module area at
// Built_image::module_area_offset.
class Image_bytes {
public:
  Image_bytes(std::vector<uint8_t> &file, const bootimage::Built_image &image)
      : file(file), image(image) {}
  uint8_t &operator[](uint64_t address) { return file[image.file_offset(address)]; }
  uint64_t offset(uint64_t address) const { return image.file_offset(address); }
  std::vector<uint8_t> &file;

private:
  const bootimage::Built_image &image;
};
// A field of the structure at a link address (as put and get of bytes.h).
inline void put(Image_bytes &b, uint64_t address, Le::Field field, uint64_t value) {
  put(b.file, b.offset(address), field, value);
}
inline uint64_t get(Image_bytes &b, uint64_t address, Le::Field field) {
  return get(b.file, b.offset(address), field);
}

// The image as firmware loads it at address 0: SizeOfImage bytes, each
// section's file data at its address, zeros elsewhere; tests read a built
// image's structures at their link addresses there.
std::vector<uint8_t> loaded_memory(const std::vector<uint8_t> &file);

}  // namespace Fake
