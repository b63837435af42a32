// Building a boot image: the loader template with the module area appended
// (image attribute block, module information header, records, module
// attribute blocks, strings, page-aligned payloads) in a PE section of its
// own behind the loader, and its info block filled.
//
// The layout is planned first (plan_image): the file's head, everything up
// to the first payload, is made in memory; the payloads are only placed.
// write_image fills in the payloads in memory (for tests and small images);
// the command line streams them to the output file (stream_writer.h).
#pragma once

#include <stdint.h>

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "boot_modules/image_format.h"
#include "bootimage/attribute_store.h"
#include "bootimage/error.h"
#include "bootimage/image_attributes.h"
#include "bootimage/nodes_value.h"
#include "bootimage/scratch_file.h"

namespace bootimage {

constexpr char default_loader_cmdline[] = "bootstrap -modaddr 0x01100000";

struct Module_input {
  Module_kind kind = Module_kind::Other;
  std::string name;           // the file name
  std::string cmdline;        // its first word is the file name
  std::string path;           // the data comes from this file when set...
  std::vector<uint8_t> data;  // ...and from here otherwise
  Attribute_store attributes;
  // Exact bytes of the module's attribute block after "ATTR" (records and
  // end byte), used instead of attributes; lets tests write any encoding.
  std::optional<std::vector<uint8_t>> raw_attributes;
  // Stored compressed: the data (or the file) holds the stored bytes, and
  // these describe the bytes the kernel sees once the loader unpacks them.
  // Set by compress_modules, or by tests with stored bytes of their own.
  struct Packed {
    uint64_t size;    // size_uncompressed
    std::string md5;  // of the unpacked bytes; the stored bytes' MD5 is taken as they are written
  };
  std::optional<Packed> packed;
  // The stored bytes of a compressed file module, instead of path and data.
  std::shared_ptr<const Scratch_file> stored;
  // "FILE:LINE" of the list file line that gave the module (escaped), put
  // in front of every error about it; empty for a module given otherwise.
  std::string origin;
};

// A list of modules that grows moves them, never copies their attributes.
static_assert(std::is_nothrow_move_constructible_v<Module_input>);

// Runs work; an Error it throws gets the module's list file place in front.
template <class Work> auto at_origin(const Module_input &m, Work work) -> decltype(work()) {
  try {
    return work();
  } catch (const Error &e) {
    if (m.origin.empty())
      throw;
    throw Error(m.origin + ": " + e.what());
  }
}

struct Build_request {
  std::string loader_cmdline = default_loader_cmdline;
  std::vector<Module_input> modules;
  Image_attributes image_attributes;
  // The module attribute blocks between the image attribute block and the
  // header instead of behind the records: a layout that other writers of
  // the format may choose and the loader must read (tests use it).
  bool attribute_blocks_before_header = false;
  // "--compress ALGO": the "compress" attribute of every module that has
  // none of its own (see module_compression.h); empty: none.
  std::string compress;
  // Where compressed file modules wait for the image; empty: TMPDIR.
  std::string scratch_dir;
};

// The PE section that holds the module area: writable data, on the page
// boundary behind the loader's memory image (its zero-initialised data
// included), its file data right behind the loader's.
constexpr char module_area_section[] = ".modules";

// Addresses are link addresses: offsets from the loader image's first byte
// in memory. In the loader's part of the file (the gnu-efi layout) file
// offsets equal addresses; the module area lies at module_area_offset.
struct Built_image {
  std::vector<uint8_t> bytes;
  uint64_t info_address = 0;         // the image info block
  uint64_t module_area_address = 0;  // the image attribute block begins here
  uint64_t header_address = 0;       // the module information header
  uint64_t module_area_size = 0;
  uint64_t module_area_offset = 0;    // in the file
  std::vector<std::string> warnings;  // about the input, one line each
  // Where the loaded image ends in memory (SizeOfImage): the module area's end.
  uint64_t image_end() const { return module_area_address + module_area_size; }
  // File offset of the byte at a link address in the loader's file data or
  // the module area.
  uint64_t file_offset(uint64_t address) const {
    return address >= module_area_address ? address - module_area_address + module_area_offset
                                          : address;
  }
  uint8_t *at(uint64_t address) { return bytes.data() + file_offset(address); }
};

// Where one module's data goes and where the MD5 of those bytes is written:
// its MD5 string, or for a compressed module its compressed-data MD5.
struct Payload_place {
  size_t module;         // index into the request's modules
  uint64_t file_offset;  // of its first byte
  uint64_t size;
  uint64_t md5_offset;  // of that MD5 string in the head
};

struct Image_plan {
  Built_image layout;  // addresses; bytes: the head of the file
  std::vector<Payload_place> payloads;
  uint64_t file_size = 0;
  bool checksum = false;  // the template has a PE checksum to refresh
  uint64_t checksum_offset = 0;
};

// The whole tool's rules: 1 to Boot_image::max_image_modules modules, at
// least one kernel, no empty module, sizes within 32 bits, names without
// white space (as the loader's scanner sees it), each attribute key
// once, kernel, root pager and root task ELF64 AArch64 executables whose
// program headers the loader accepts, attributes that fit the one-byte
// lengths, valid "nodes" values, known "compress" values (request.compress
// given to every module without one). Returns the request in image order: kernel
// records in front of all others (the loader takes the kernel's entry to be
// the first), the rest as given. warnings: about the input, one line each.
Build_request checked_request(Build_request request, std::vector<std::string> *warnings);

// The layout of a request in the order given, with only the checks the
// format itself needs (a template with an unfilled info block, sizes within
// 32 bits, attribute lengths). tmpl: the loader image (bootstrap.efi).
Image_plan plan_image(const std::vector<uint8_t> &tmpl, const Build_request &request);

// Writes a module's MD5 into the head.
void put_md5(Image_plan &plan, const Payload_place &place, const std::string &md5);

// "ATTR", one record with tag 0x80 per attribute, the end byte 0x00.
std::vector<uint8_t> encode_attribute_block(const Attribute_store &attributes);

const char *kind_name(Module_kind kind);

}  // namespace bootimage
