// Reading a built boot image back: the info block, the module information
// header, the records with their strings and attributes, and the payloads.
// Every read is bounds-checked against the PE sections; an image too broken
// to read throws Error.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "boot_modules.h"
#include "bootimage/image_attributes.h"
#include "bootimage/pe_image.h"

namespace bootimage {

struct Image_module {
  unsigned index = 0;
  uint64_t flags = 0;
  Module_kind kind = Module_kind::Other;  // flags & 7
  uint64_t record_address = 0;
  uint64_t start_address = 0;  // first data byte (link address)
  uint32_t size = 0, size_uncompressed = 0;
  std::string name, cmdline, md5_compressed, md5;
  uint64_t strings_end = 0;  // past the NUL of the highest of the four strings
  bool has_attributes = false;
  std::vector<Attribute> attributes;
  uint64_t attributes_address = 0, attributes_end = 0;  // "ATTR" to past the end byte
  const uint8_t *data = nullptr;  // size bytes inside the image's bytes
};

struct Image_contents {
  Pe_image pe;
  uint64_t info_offset = 0, info_address = 0;
  uint32_t word_32 = 0, processed_mark = 0;
  uint64_t word_40 = 0, link_base = 0, loader_end = 0, module_area = 0, optional_addr = 0;
  uint64_t module_header_addr = 0, attributes_addr = 0;
  uint64_t module_count = 0;  // all 64 bits of the header field
  uint64_t first_record_offset = 0;
  std::string loader_cmdline;
  uint64_t loader_cmdline_end = 0;  // past its NUL
  std::vector<Attribute> image_attributes;
  std::vector<Image_module> modules;
};

// bytes must outlive the result (modules point into it).
Image_contents read_image(const std::vector<uint8_t> &bytes);

// The module named by its index or, failing that, its name.
const Image_module &find_module(const Image_contents &image, const std::string &which);

}  // namespace bootimage
