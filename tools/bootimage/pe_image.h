// The PE32+ headers of the loader image (their layout: pe_format.h): the
// fields the firmware and the tool read, a section of its own for the module
// area appended behind the loader so that the firmware loads it with the
// loader, and the PE checksum.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "pe_format.h"

namespace bootimage {

struct Pe_section {
  std::string name;
  uint64_t header_offset;  // file offset of the section header
  uint32_t virtual_size, virtual_address, raw_size, raw_offset, characteristics;
  uint64_t virtual_end() const { return uint64_t(virtual_address) + virtual_size; }
  // What the firmware copies from the file: the raw data, at most the
  // virtual size (the rest of the section is zero-filled).
  uint64_t loaded_raw_size() const { return raw_size < virtual_size ? raw_size : virtual_size; }
};

struct Pe_image {
  // The loader's sections as its link makes them.
  static constexpr uint32_t code_section =
      Pe::scn_cnt_code | Pe::scn_mem_execute | Pe::scn_mem_read;
  static constexpr uint32_t data_section =
      Pe::scn_cnt_initialized_data | Pe::scn_mem_read | Pe::scn_mem_write;
  static constexpr unsigned max_sections = 96;

  uint64_t pe_offset;        // file offset of "PE\0\0"
  uint64_t optional_header;  // file offset
  uint16_t machine, subsystem, characteristics;
  uint32_t optional_header_size;
  uint32_t entry_point, section_alignment, file_alignment, size_of_image, size_of_headers;
  uint32_t checksum;
  uint64_t image_base;
  uint32_t number_of_rva_and_sizes;
  std::vector<Pe_section> sections;

  // The section that reaches highest in memory.
  const Pe_section &last_section() const;
  // File offset of the data directory table, and of one entry.
  uint64_t data_directories() const {
    return optional_header + Pe::Optional_header::data_directories;
  }
  uint64_t data_directory(unsigned index) const {
    return data_directories() + uint64_t(Pe::Data_directory::entry_size) * index;
  }
  uint64_t checksum_offset() const {
    return optional_header + Pe::Optional_header::checksum.offset;
  }
};

// Throws Error (prefixed with what) unless bytes hold a PE32+ image whose
// headers and section table lie in the file, with at most 96 sections.
Pe_image parse_pe(const uint8_t *bytes, size_t size, const std::string &what);
inline Pe_image parse_pe(const std::vector<uint8_t> &bytes, const std::string &what) {
  return parse_pe(bytes.data(), bytes.size(), what);
}

// Appends a writable data section of size bytes at address (a page boundary
// at or behind every section's end) whose file data starts at file_offset
// (on the file alignment, at or behind every section's file data): adds its
// header to the section table, sets SizeOfImage and SizeOfInitializedData.
// Returns the file size the image then has. headers: the image's first
// bytes, at least up to the end of its section table, with room for one
// more entry before SizeOfHeaders and the first section's file data. The
// checksum is left to the caller (it covers the whole file).
uint64_t add_section(std::vector<uint8_t> &headers, const char *name, uint64_t address,
                     uint64_t file_offset, uint64_t size);

// Past the last byte of section file data (SizeOfHeaders without sections).
uint64_t section_data_end(const Pe_image &img);

// The PE checksum, summed piece by piece in any order: 16-bit words added
// with end-around carry, the checksum field itself counted as 0, plus the
// file size.
class Pe_checksum {
public:
  explicit Pe_checksum(uint64_t checksum_offset) : field(checksum_offset) {}
  // size bytes found at an even file offset; an odd size only where the
  // file ends or its next byte is 0.
  void add(const uint8_t *data, size_t size, uint64_t file_offset);
  // Another partial sum (of other bytes of the same file).
  void add(const Pe_checksum &other) { sum = fold(sum + other.sum); }
  uint32_t value(uint64_t file_size) const;

private:
  static uint64_t fold(uint64_t v) {
    while (v >> 16)
      v = (v & 0xffff) + (v >> 16);
    return v;
  }
  uint64_t field;
  uint64_t sum = 0;
};

// The checksum of a whole file in memory.
uint32_t pe_checksum(const std::vector<uint8_t> &bytes, uint64_t checksum_offset);

}  // namespace bootimage
