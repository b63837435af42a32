/*
 * Rewrites a built image so that its last section, the module area, becomes part of the section
 * before it. The bytes are moved first, then the headers are changed to match, and the checksum
 * comes last because it covers all of them. An image whose last section is not the module area is
 * refused.
 */
#include "fakes/old_layout_image.h"

#include <string.h>

#include <stdexcept>

#include "bootimage/image_writer.h"
#include "bootimage/pe_image.h"
#include "le_bytes.h"

namespace Fake {

std::vector<uint8_t> old_layout_image(const std::vector<uint8_t> &image) {
  using Pe::Optional_header;
  using Pe::Section_header;
  const bootimage::Pe_image pe = bootimage::parse_pe(image, "image");
  const size_t n = pe.sections.size();
  if (n < 2 || pe.sections[n - 1].name != bootimage::module_area_section)
    throw std::invalid_argument("old_layout_image: no module area section last");
  const bootimage::Pe_section &area = pe.sections[n - 1], &data = pe.sections[n - 2];
  // The loader's file data, zeros up to the area's address, the area.
  std::vector<uint8_t> out(image.begin(), image.begin() + data.raw_offset + data.raw_size);
  // Puts the area at a file offset equal to its address.
  out.resize(area.virtual_address, 0);
  out.insert(out.end(), image.begin() + area.raw_offset,
             image.begin() + area.raw_offset + area.raw_size);

  memset(&out[area.header_offset], 0, Section_header::size);
  Le::store(&out[pe.pe_offset + Pe::pe_signature_size], Pe::Coff_header::number_of_sections, n - 1);
  // Covers the gap as well: data at 0x5000 and an area from 0x9000 to 0xb000 give 0x6000.
  const uint64_t grown = area.virtual_end() - data.virtual_address;
  Le::store(&out[data.header_offset], Section_header::virtual_size, grown);
  Le::store(&out[data.header_offset], Section_header::size_of_raw_data, grown);
  uint8_t *opt = &out[pe.optional_header];
  Le::store(opt, Optional_header::size_of_initialized_data,
            Le::load(opt, Optional_header::size_of_initialized_data) - area.raw_size +
                (grown - data.raw_size));
  // A checksum of zero stays zero.
  if (pe.checksum)
    Le::store(opt, Optional_header::checksum, bootimage::pe_checksum(out, pe.checksum_offset()));
  return out;
}

}  // namespace Fake
