// Building a boot image: the loader template with the module area appended
// (image attribute block, module information header, records, module
// attribute blocks, strings, page-aligned payloads), its info block filled
// and its PE headers grown over the area.
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "boot_modules.h"
#include "bootimage/image_attributes.h"

namespace bootimage {

constexpr char default_loader_cmdline[] = "bootstrap -modaddr 0x01100000";

struct Module_input {
  Module_kind kind = Module_kind::Other;
  std::string name;     // the file name
  std::string cmdline;  // its first word is the file name
  std::string path;     // the data comes from this file when set...
  std::vector<uint8_t> data;  // ...and from here otherwise
  std::vector<Attribute> attributes;
  // Exact bytes of the module's attribute block after "ATTR" (records and
  // end byte), used instead of attributes; lets tests write any encoding.
  std::optional<std::vector<uint8_t>> raw_attributes;
};

struct Build_request {
  std::string loader_cmdline = default_loader_cmdline;
  std::vector<Module_input> modules;
  Image_attributes image_attributes;
};

// Addresses are link addresses: offsets from the loader image's first byte
// in memory. With the gnu-efi layout (file offsets equal addresses) they are
// file offsets too.
struct Built_image {
  std::vector<uint8_t> bytes;
  uint64_t info_address = 0;         // the image info block
  uint64_t module_area_address = 0;  // the image attribute block begins here
  uint64_t header_address = 0;       // the module information header
  uint64_t module_area_size = 0;
  uint64_t module_area_offset = 0;   // in the file
};

// The whole tool's rules: 1 to Boot_image::max_image_modules modules, at
// least one kernel, no empty module, sizes within 32 bits, kernel, root
// pager and root task ELF64 AArch64 executables, attributes that fit the
// one-byte lengths, valid "nodes" values. Kernel records are moved in front
// of all others (the loader takes the kernel's entry to be the first).
// tmpl: the loader image (bootstrap.efi); null: the synthetic template.
Built_image build_image(const std::vector<uint8_t> *tmpl, const Build_request &request);

// The layout alone, in the order given, with only the checks the format
// itself needs (a template with an unfilled info block, sizes within 32
// bits, attribute lengths). Tests use it to make images the tool refuses.
Built_image write_image(const std::vector<uint8_t> *tmpl, const Build_request &request);

// "ATTR", one record with tag 0x80 per attribute, the end byte 0x00.
std::vector<uint8_t> encode_attribute_block(const std::vector<Attribute> &attributes);

// Empty when value is a valid "nodes" value; otherwise the reason.
std::string nodes_value_problem(const std::string &value);

const char *kind_name(Module_kind kind);

}  // namespace bootimage
