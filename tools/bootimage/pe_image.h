// The PE32+ headers of the loader image: reading what the tool needs (the
// sections, where the image ends) and growing the last section so that the
// firmware also loads the module area appended behind it.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace bootimage {

struct Pe_section {
  std::string name;
  uint64_t header_offset;  // file offset of the section header
  uint32_t virtual_size, virtual_address, raw_size, raw_offset, characteristics;
  uint64_t virtual_end() const { return uint64_t(virtual_address) + virtual_size; }
};

struct Pe_image {
  static constexpr uint16_t machine_aarch64 = 0xaa64;
  static constexpr uint16_t magic_pe32plus = 0x20b;
  static constexpr uint16_t subsystem_efi_application = 10;
  static constexpr uint32_t scn_initialized_data = 0x40;
  static constexpr uint32_t scn_mem_write = 0x80000000;

  uint64_t optional_header;  // file offset
  uint16_t machine, subsystem;
  uint32_t section_alignment, file_alignment, size_of_image, size_of_headers, checksum;
  uint32_t number_of_rva_and_sizes;
  std::vector<Pe_section> sections;

  // The section that reaches highest in memory.
  const Pe_section &last_section() const;
  // File offset of an address inside a section's file data and how many
  // bytes of that data follow it; false when no section's file data holds it.
  bool locate(uint64_t rva, uint64_t *offset, uint64_t *room) const;
  // File offset of length bytes at an address inside one section's file
  // data, or -1.
  int64_t offset_of(uint64_t rva, uint64_t length) const;
  // Address of a file offset inside a section's file data, or -1.
  int64_t address_of(uint64_t offset) const;
  // Offset of the data directory table.
  uint64_t data_directories() const { return optional_header + 112; }
  // Offset of the checksum field.
  uint64_t checksum_offset() const { return optional_header + 64; }
};

// Throws Error (prefixed with what) unless bytes hold a PE32+ image with
// consistent section headers.
Pe_image parse_pe(const std::vector<uint8_t> &bytes, const std::string &what);

// Makes the last section end at new_end (an address and, for that section,
// the matching file offset): grows its virtual and raw size (a multiple of
// the file alignment, the file padded with zeros), SizeOfImage and
// SizeOfInitializedData, and refreshes a non-zero checksum.
void grow_last_section(std::vector<uint8_t> &bytes, uint64_t new_end);

// The PE checksum of the file (the checksum field itself counted as 0).
uint32_t pe_checksum(const std::vector<uint8_t> &bytes, uint64_t checksum_offset);

}  // namespace bootimage
