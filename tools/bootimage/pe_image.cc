/*
 * Reads and edits PE32+ headers held in memory. Parsing runs in three steps over one
 * bounds-checked reader, and the order is fixed, since each step uses offsets or sizes that an
 * earlier one stored in the image. Adding a section parses the headers again, checks the new
 * section against the old ones and then patches the bytes in place. The checksum works apart from
 * this, as partial sums that can be made separately and joined.
 */
#include "bootimage/pe_image.h"

#include <string.h>

#include <algorithm>

#include "bootimage/error.h"
#include "bootimage/text_escape.h"
#include "le_bytes.h"

namespace bootimage {

using Pe::Coff_header;
using Pe::Optional_header;
using Pe::Section_header;

namespace {

// alignment must not be 0 but need not be a power of two: with 4096, 4097 becomes 8192 and 4096
// stays as it is.
uint64_t round_up(uint64_t v, uint64_t alignment) {
  return (v + alignment - 1) / alignment * alignment;
}

// Loads a field of the structure at offset, or throws when the file ends first.
struct Reader {
  const uint8_t *bytes;
  size_t size;
  // A reference: the caller's string has to outlive the Reader.
  const std::string &what;
  // Compares with what is left after offset instead of adding to it, so a huge offset cannot wrap
  // round: in a file of 100 bytes, a field ending 4 bytes past offset 98 fails because only 2 are
  // left.
  uint64_t get(uint64_t offset, Le::Field f) const {
    if (offset > size || f.end() > size - offset)
      throw Error(what + ": PE headers truncated");
    return Le::load(bytes + offset, f);
  }
};

}  // namespace

// Needs at least one section, which parse_pe ensures by refusing an image without any. Where two
// sections end at the same address, the earlier one in the table is returned.
const Pe_section &Pe_image::last_section() const {
  const Pe_section *last = &sections.front();
  for (const Pe_section &s : sections)
    if (s.virtual_end() > last->virtual_end())
      last = &s;
  return *last;
}

namespace {

// The MS-DOS stub's pointer, the PE signature and the COFF header; returns
// the number of sections.
uint64_t read_coff_header(const Reader &r, Pe_image &img) {
  const std::string &what = r.what;
  if (r.size < Pe::Dos_header::size || r.get(0, Pe::Dos_header::e_magic) != Pe::dos_magic)
    throw Error(what + ": not a PE image (no MZ header)");
  // This offset comes from the file and may point anywhere; the get() of the signature below is
  // what checks it.
  img.pe_offset = r.get(0, Pe::Dos_header::e_lfanew);
  if (r.get(img.pe_offset, {0, Pe::pe_signature_size}) != Pe::pe_signature)
    throw Error(what + ": not a PE image (no PE signature)");
  uint64_t coff = img.pe_offset + Pe::pe_signature_size;
  img.machine = static_cast<uint16_t>(r.get(coff, Coff_header::machine));
  uint64_t nsections = r.get(coff, Coff_header::number_of_sections);
  img.optional_header_size =
      static_cast<uint32_t>(r.get(coff, Coff_header::size_of_optional_header));
  img.characteristics = static_cast<uint16_t>(r.get(coff, Coff_header::characteristics));
  img.optional_header = coff + Coff_header::size;
  return nsections;
}

// The magic is checked first because a 32-bit PE32 header places ImageBase and later fields
// differently, so they would be misread.
void read_optional_header(const Reader &r, Pe_image &img) {
  const std::string &what = r.what;
  const uint64_t opt = img.optional_header;
  if (r.get(opt, Optional_header::magic) != Pe::magic_pe32plus)
    throw Error(what + ": not a PE32+ image");
  if (img.optional_header_size < Optional_header::data_directories)
    throw Error(what + ": PE optional header too short");
  auto get32 = [&](Le::Field f) { return static_cast<uint32_t>(r.get(opt, f)); };
  img.entry_point = get32(Optional_header::address_of_entry_point);
  img.image_base = r.get(opt, Optional_header::image_base);
  img.section_alignment = get32(Optional_header::section_alignment);
  img.file_alignment = get32(Optional_header::file_alignment);
  img.size_of_image = get32(Optional_header::size_of_image);
  img.size_of_headers = get32(Optional_header::size_of_headers);
  img.checksum = get32(Optional_header::checksum);
  img.subsystem = static_cast<uint16_t>(r.get(opt, Optional_header::subsystem));
  img.number_of_rva_and_sizes = get32(Optional_header::number_of_rva_and_sizes);
  // Multiplied in 64 bits, since a count near 2^32 could wrap in 32 and pass. With 112 bytes of
  // fixed fields and 8 bytes an entry, 16 directories need an optional header of 240 bytes.
  if (Optional_header::data_directories +
          uint64_t(Pe::Data_directory::entry_size) * img.number_of_rva_and_sizes >
      img.optional_header_size)
    throw Error(what + ": PE data directories outside the optional header");
  // add_section divides by both alignments, so neither may be 0. Only the file alignment must be a
  // power of two: 512 & 511 is 0, while 768 & 767 leaves 512.
  if (img.section_alignment == 0 || img.file_alignment == 0 ||
      (img.file_alignment & (img.file_alignment - 1)) != 0)
    throw Error(what + ": bad PE section or file alignment");
}

void read_sections(const Reader &r, Pe_image &img, uint64_t nsections) {
  const std::string &what = r.what;
  if (nsections == 0)
    throw Error(what + ": PE image without sections");
  if (nsections > Pe_image::max_sections)
    throw Error(what + ": " + std::to_string(nsections) + " PE sections; at most " +
                std::to_string(Pe_image::max_sections) + " are allowed");
  uint64_t table = img.optional_header + img.optional_header_size;
  // Reads nothing; it only throws when the table would start past the end of the file, so that
  // r.size - table cannot wrap below.
  r.get(table, {0, 0});
  if (nsections * Section_header::size > r.size - table)
    throw Error(what + ": PE headers truncated");
  for (uint64_t i = 0; i < nsections; ++i) {
    uint64_t h = table + Section_header::size * i;
    Pe_section s;
    s.header_offset = h;
    // A name that fills the whole field has no terminating zero, so the width ends the loop too.
    // The direct reads stay in bounds because the whole table was checked above.
    for (unsigned c = 0; c < Section_header::name.width && r.bytes[h + c]; ++c)
      s.name.push_back(static_cast<char>(r.bytes[h + c]));
    s.virtual_size = static_cast<uint32_t>(r.get(h, Section_header::virtual_size));
    s.virtual_address = static_cast<uint32_t>(r.get(h, Section_header::virtual_address));
    s.raw_size = static_cast<uint32_t>(r.get(h, Section_header::size_of_raw_data));
    s.raw_offset = static_cast<uint32_t>(r.get(h, Section_header::pointer_to_raw_data));
    s.characteristics = static_cast<uint32_t>(r.get(h, Section_header::characteristics));
    if (uint64_t(s.raw_offset) + s.raw_size > r.size)
      throw Error(what + ": PE section '" + escaped(s.name) + "' reaches past the end of the file");
    img.sections.push_back(s);
  }
}

}  // namespace

Pe_image parse_pe(const uint8_t *bytes, size_t size, const std::string &what) {
  const Reader r{bytes, size, what};
  Pe_image img;
  uint64_t nsections = read_coff_header(r, img);
  read_optional_header(r, img);
  read_sections(r, img, nsections);
  return img;
}

void Pe_checksum::add(const uint8_t *data, size_t size, uint64_t file_offset) {
  // Up to 2^20 words cannot overflow 64 bits: fold once per block.
  constexpr size_t block = size_t(1) << 21;
  uint64_t s = 0;
  for (size_t i = 0; i < size;) {
    size_t end = size - i > block ? i + block : size;
    for (; i < end; i += 2) {
      // The position in the file, not in this piece, decides what is skipped: with the field at
      // 216 and a piece from 200, the words at i = 16 and 18 are left out.
      uint64_t at = file_offset + i;
      if (at >= field && at < field + Pe::Optional_header::checksum.width)
        continue;
      // A last odd byte is the low half; the file's next byte the high one.
      s += data[i] | (i + 1 < size ? uint64_t(data[i + 1]) << 8 : 0);
    }
    // The carry is added back until 16 bits remain: 0x1ffff becomes 0x10000, then 1.
    s = fold(s);
  }
  sum = fold(sum + s);
}

// The size is added after the last fold and is not folded itself, so the result can exceed 16
// bits: a sum of 0x1234 and a size of 0x20000 give 0x21234.
uint32_t Pe_checksum::value(uint64_t file_size) const {
  return static_cast<uint32_t>(fold(sum) + file_size);
}

uint32_t pe_checksum(const std::vector<uint8_t> &bytes, uint64_t checksum_offset) {
  Pe_checksum c(checksum_offset);
  c.add(bytes.data(), bytes.size(), 0);
  return c.value(bytes.size());
}

// Sections without file data are passed over, so their raw offset cannot move the end.
uint64_t section_data_end(const Pe_image &img) {
  uint64_t end = img.size_of_headers;
  for (const Pe_section &s : img.sections)
    if (s.raw_size)
      end = std::max<uint64_t>(end, uint64_t(s.raw_offset) + s.raw_size);
  return end;
}

// Every check comes before the first store, so a refused section leaves the headers unchanged.
uint64_t add_section(std::vector<uint8_t> &headers, const char *name, uint64_t address,
                     uint64_t file_offset, uint64_t size) {
  Pe_image img = parse_pe(headers, "image");
  // The + 1 counts the new entry, which must end before the first byte of section data.
  uint64_t table_end = img.optional_header + img.optional_header_size +
                       uint64_t(Section_header::size) * (img.sections.size() + 1);
  uint64_t first_data = img.size_of_headers;
  for (const Pe_section &s : img.sections)
    if (s.raw_size)
      first_data = std::min<uint64_t>(first_data, s.raw_offset);
  if (table_end > first_data || img.sections.size() >= Pe_image::max_sections)
    throw Error("image: no room in the PE headers for one more section");
  if (address % img.section_alignment || address < img.last_section().virtual_end() ||
      file_offset % img.file_alignment || file_offset < section_data_end(img))
    throw Error("image: a new PE section must follow the others in memory and in the file");
  // The file size and the memory size are rounded separately: 0x1234 bytes at address 0x5000, with
  // alignments of 0x200 and 0x1000, take 0x1400 bytes in the file and make the image 0x7000 long.
  uint64_t raw_size = round_up(size, img.file_alignment);
  uint64_t image_size = round_up(address + size, img.section_alignment);
  if (image_size > 0xffffffffull || file_offset + raw_size > 0xffffffffull)
    throw Error("image: larger than a PE32+ image can describe (4 GiB)");

  uint8_t *h = headers.data() + table_end - Section_header::size;
  // Clears the slot first, so that a short name is padded with zeros and the header fields not
  // stored below are 0.
  memset(h, 0, Section_header::size);
  memcpy(h, name, std::min<size_t>(strlen(name), Section_header::name.width));
  Le::store(h, Section_header::virtual_size, size);
  Le::store(h, Section_header::virtual_address, address);
  Le::store(h, Section_header::size_of_raw_data, raw_size);
  Le::store(h, Section_header::pointer_to_raw_data, file_offset);
  Le::store(h, Section_header::characteristics, Pe_image::data_section);
  Le::store(headers.data() + img.pe_offset + Pe::pe_signature_size, Coff_header::number_of_sections,
            img.sections.size() + 1);
  uint8_t *opt = headers.data() + img.optional_header;
  Le::store(opt, Optional_header::size_of_image, image_size);
  // Grows by the rounded file size, not by size, on top of what the header already counted.
  Le::store(opt, Optional_header::size_of_initialized_data,
            Le::load(opt, Optional_header::size_of_initialized_data) + raw_size);
  return file_offset + raw_size;
}

}  // namespace bootimage
