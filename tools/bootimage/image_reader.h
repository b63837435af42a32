// Reading a built boot image back, the way the firmware loads it and the
// loader reads it: the info block, the module information header, the
// records with their strings and attribute blocks, and the payloads.
//
// Any image of size S is read in time and memory proportional to S: the
// module count is bounded before any record is read, strings and attribute
// blocks are scanned once each however many records share them, and texts
// are views into the image, never copies. What cannot be read is recorded
// as a problem (one line each) and the rest is still read; only an image
// without a readable header and record table is refused with Error.
#pragma once

#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

#include "boot_modules/image_format.h"
#include "bootimage/attribute_store.h"
#include "bootimage/loaded_image.h"
#include "bootimage/pe_image.h"
#include "decompress.h"

namespace bootimage {

struct Image_text {
  uint64_t address = 0;
  bool readable = false;  // NUL-terminated inside the loaded image
  std::string_view text;  // without its NUL; empty when not readable
  uint64_t end() const { return address + text.size() + 1; }  // past the NUL
};

struct Attribute_block {
  uint64_t address = 0;   // where the offset points (the "ATTR" of a block)
  bool present = false;   // "ATTR" is there
  bool readable = false;  // present, and every record inside the loaded image
  uint64_t end = 0;       // past the end byte, when readable
  uint64_t records = 0;   // how many records
  // The first record (just after "ATTR") and the file bytes from there on.
  const uint8_t *first = nullptr;
  uint64_t room = 0;
  // The first values of the keys the loader reads.
  bool has_nodes = false, has_reloc = false, has_compress = false;
  std::string_view nodes, reloc, compress;
  std::string warning;  // sound, but probably not meant
};

struct Image_module {
  unsigned index = 0;
  uint64_t record_address = 0;
  const uint8_t *record = nullptr;  // the record's bytes
  uint64_t flags = 0;
  Module_kind kind = Module_kind::Other;  // flags & 7
  uint64_t start_address = 0;             // first data byte (link address)
  uint32_t size = 0, size_uncompressed = 0;
  Image_text name, cmdline, md5_compressed, md5;
  Attribute_block attributes;
  const uint8_t *data = nullptr;  // size bytes of the file, when they are there
  // The attribute "compress" names an algorithm: data is stored compressed
  // and unpacks to size_uncompressed bytes.
  bool compressed = false;
  Compression compression = Compression::Zstd;
};

struct Image_contents {
  const uint8_t *file = nullptr;
  uint64_t file_size = 0;
  Pe_image pe;
  Loaded_image memory;

  uint64_t info_offset = 0, info_address = 0;
  uint32_t word_32 = 0, processed_mark = 0;
  uint64_t word_40 = 0, link_base = 0, loader_end = 0, module_area = 0, optional_addr = 0;
  uint64_t module_header_addr = 0, attributes_addr = 0;
  const uint8_t *header = nullptr;  // the header's bytes
  uint64_t module_count = 0;        // all 64 bits of the header field
  uint64_t first_record_offset = 0;
  Image_text loader_cmdline;
  Attribute_block image_attributes;
  std::vector<Image_module> modules;
  // What could not be read, one line each (escaped: safe to print).
  std::vector<std::string> problems;
  // file is a read-only file mapping: pages of module data may be dropped
  // once read, so that a large image is not kept in memory.
  bool file_mapping = false;
};

// File offset of the loader's image info block, or -1 when there is none.
int64_t find_info_block(const uint8_t *bytes, const Pe_image &pe);

// bytes must outlive the result (everything points into it). Throws Error
// for a file that is no boot image or whose header or record table cannot
// be read.
Image_contents read_image(const uint8_t *bytes, size_t size);
inline Image_contents read_image(const std::vector<uint8_t> &bytes) {
  return read_image(bytes.data(), bytes.size());
}

// The attribute records of a block in order, as key and value views into
// the image.
inline Attribute_records attribute_records(const Attribute_block &block) {
  return {block.first, block.room};
}

// "module 3 'name'" for messages, the name escaped.
std::string module_label(const Image_module &m);

// The module named by its index or, failing that, its name; with by_name
// only by its name. Error with a message that says why otherwise, also for
// a name that several modules share (the message lists their indices).
const Image_module &find_module(const Image_contents &image, const std::string &which,
                                bool by_name = false);

}  // namespace bootimage
