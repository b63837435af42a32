// A boot image with a certificate table appended as a signature would be,
// for the signature layout checks and the fuzzer.
#pragma once

#include <stdint.h>

#include <algorithm>
#include <vector>

#include "bootimage/pe_image.h"
#include "bootimage/signature_layout.h"
#include "pe_format.h"

namespace Fake {

// One entry (revision 0x200, PKCS#7 type) of 100 stand-in bytes, padded to
// 8, directory 4 pointing at it and the checksum made right. Not a real
// signature.
inline std::vector<uint8_t> with_stand_in_signature(std::vector<uint8_t> bytes) {
  using Pe::Win_certificate;
  const bootimage::Pe_image pe = bootimage::parse_pe(bytes, "image");
  const uint64_t table = bytes.size(), length = Win_certificate::size + 100;
  const uint64_t entry = pe.data_directory(Pe::certificate_directory);
  bytes.resize(table + 112, 0);
  Le::store(&bytes[table], Win_certificate::length, length);
  Le::store(&bytes[table], Win_certificate::revision, Pe::win_certificate_revision);
  Le::store(&bytes[table], Win_certificate::certificate_type, Pe::win_certificate_pkcs_signed_data);
  std::fill(bytes.begin() + static_cast<ptrdiff_t>(table + Win_certificate::size),
            bytes.begin() + static_cast<ptrdiff_t>(table + length), 0xab);
  Le::store(&bytes[entry], Pe::Data_directory::virtual_address, table);
  Le::store(&bytes[entry], Pe::Data_directory::size, 112);
  Le::store(&bytes[pe.optional_header], Pe::Optional_header::checksum,
            bootimage::pe_checksum(bytes, pe.checksum_offset()));
  return bytes;
}

}  // namespace Fake
