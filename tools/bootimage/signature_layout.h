// Where an Authenticode signature sits in a PE32+ image and what it covers.
// The signature lives in the attribute certificate table, which data
// directory 4 points at by file offset. The Authenticode digest covers the
// headers (without the checksum and that directory entry), the section data
// and whatever lies between the last section and the table; so a signature
// covers the whole file only when headers and sections follow each other
// without gaps and the table is the last thing in the file. Reading this
// needs no cryptography: checking the signature itself is signing.h's job.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "bootimage/pe_image.h"

namespace bootimage {

// One WIN_CERTIFICATE (Pe::Win_certificate): a header of length, revision
// and type, and the certificate data.
struct Certificate_entry {
  uint64_t offset = 0;  // file offset of the header
  uint32_t length = 0;  // header included, padding not
  uint16_t revision = 0, type = 0;
  const uint8_t *data = nullptr;  // inside the image's bytes
  uint64_t data_size = 0;
};

struct Signature_layout {
  uint64_t directory_offset = 0;              // file offset of the table's directory entry; 0: none
  uint64_t table_offset = 0, table_size = 0;  // as the directory entry says
  uint64_t sections_end = 0;                  // file offset past the highest section data
  std::vector<Certificate_entry> entries;     // the well-formed ones, in file order
  // Bytes that no Authenticode digest covers besides the checksum, the
  // directory entry and the table: gaps before, between and after sections'
  // data, and anything behind the table.
  uint64_t uncovered_bytes = 0;
  // What breaks the PE/COFF rules for a signable or signed image; empty
  // when sound.
  std::vector<std::string> problems;

  bool is_signed() const { return table_size != 0; }
  bool covers_whole_file() const { return uncovered_bytes == 0; }
};

// Never throws for a parsed image: every fault becomes a problem. bytes
// must outlive the result (entries point into it).
Signature_layout read_signature_layout(const uint8_t *bytes, size_t size, const Pe_image &pe);
inline Signature_layout read_signature_layout(const std::vector<uint8_t> &bytes,
                                              const Pe_image &pe) {
  return read_signature_layout(bytes.data(), bytes.size(), pe);
}

// The image without its certificate table: the file ends where the table
// began, and the directory entry and the checksum (which signing sets) are
// 0, as the image tool writes them from a template without a checksum
// (gnu-efi's has none). An unsigned image comes back unchanged.
std::vector<uint8_t> without_signature(const std::vector<uint8_t> &bytes);

// The same without a copy: the unsigned image is the first length bytes
// with the zeroed fields (the checksum, the directory entry) set to 0.
struct Unsigned_extent {
  uint64_t length = 0;
  std::vector<std::pair<uint64_t, unsigned>> zeroed;  // offset, byte count
};
Unsigned_extent unsigned_extent(const uint8_t *bytes, size_t size);

}  // namespace bootimage
