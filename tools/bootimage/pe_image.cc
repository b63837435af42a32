#include "bootimage/pe_image.h"

#include "boot_image_format.h"
#include "bootimage/error.h"

namespace bootimage {

using Boot_image::le_read;
using Boot_image::le_write;

namespace {

uint64_t round_up(uint64_t v, uint64_t alignment) { return (v + alignment - 1) / alignment * alignment; }

struct Reader {
  const uint8_t *bytes;
  size_t size;
  const std::string &what;
  uint64_t get(uint64_t offset, unsigned width) const {
    if (offset > size || width > size - offset)
      throw Error(what + ": PE headers truncated");
    return le_read(bytes + offset, width);
  }
};

constexpr unsigned coff_size = 20;
constexpr unsigned section_header_size = 40;

}  // namespace

const Pe_section &Pe_image::last_section() const {
  const Pe_section *last = &sections.front();
  for (const Pe_section &s : sections)
    if (s.virtual_end() > last->virtual_end())
      last = &s;
  return *last;
}

Pe_image parse_pe(const uint8_t *bytes, size_t size, const std::string &what) {
  Reader r{bytes, size, what};
  if (size < 0x40 || r.get(0, 2) != 0x5a4d)
    throw Error(what + ": not a PE image (no MZ header)");
  Pe_image img;
  img.pe_offset = r.get(0x3c, 4);
  if (r.get(img.pe_offset, 4) != 0x4550)
    throw Error(what + ": not a PE image (no PE signature)");
  uint64_t coff = img.pe_offset + 4;
  img.machine = static_cast<uint16_t>(r.get(coff, 2));
  uint64_t nsections = r.get(coff + 2, 2);
  img.optional_header_size = static_cast<uint32_t>(r.get(coff + 16, 2));
  img.characteristics = static_cast<uint16_t>(r.get(coff + 18, 2));
  img.optional_header = coff + coff_size;
  uint64_t opt = img.optional_header;
  if (r.get(opt, 2) != Pe_image::magic_pe32plus)
    throw Error(what + ": not a PE32+ image");
  if (img.optional_header_size < Pe_image::opt_directories)
    throw Error(what + ": PE optional header too short");
  img.entry_point = static_cast<uint32_t>(r.get(opt + Pe_image::opt_entry_point, 4));
  img.image_base = r.get(opt + Pe_image::opt_image_base, 8);
  img.section_alignment = static_cast<uint32_t>(r.get(opt + Pe_image::opt_section_alignment, 4));
  img.file_alignment = static_cast<uint32_t>(r.get(opt + Pe_image::opt_file_alignment, 4));
  img.size_of_image = static_cast<uint32_t>(r.get(opt + Pe_image::opt_size_of_image, 4));
  img.size_of_headers = static_cast<uint32_t>(r.get(opt + Pe_image::opt_size_of_headers, 4));
  img.checksum = static_cast<uint32_t>(r.get(opt + Pe_image::opt_checksum, 4));
  img.subsystem = static_cast<uint16_t>(r.get(opt + Pe_image::opt_subsystem, 2));
  img.number_of_rva_and_sizes = static_cast<uint32_t>(r.get(opt + Pe_image::opt_rva_count, 4));
  if (Pe_image::opt_directories + 8 * uint64_t(img.number_of_rva_and_sizes) >
      img.optional_header_size)
    throw Error(what + ": PE data directories outside the optional header");
  if (img.section_alignment == 0 || img.file_alignment == 0 ||
      (img.file_alignment & (img.file_alignment - 1)) != 0)
    throw Error(what + ": bad PE section or file alignment");
  if (nsections == 0)
    throw Error(what + ": PE image without sections");
  if (nsections > Pe_image::max_sections)
    throw Error(what + ": " + std::to_string(nsections) + " PE sections; at most " +
                std::to_string(Pe_image::max_sections) + " are allowed");
  uint64_t table = opt + img.optional_header_size;
  r.get(table, 0);
  if (nsections * section_header_size > size - table)
    throw Error(what + ": PE headers truncated");
  for (uint64_t i = 0; i < nsections; ++i) {
    uint64_t h = table + section_header_size * i;
    Pe_section s;
    s.header_offset = h;
    for (unsigned c = 0; c < 8 && bytes[h + c]; ++c)
      s.name.push_back(static_cast<char>(bytes[h + c]));
    s.virtual_size = static_cast<uint32_t>(r.get(h + 8, 4));
    s.virtual_address = static_cast<uint32_t>(r.get(h + 12, 4));
    s.raw_size = static_cast<uint32_t>(r.get(h + 16, 4));
    s.raw_offset = static_cast<uint32_t>(r.get(h + 20, 4));
    s.characteristics = static_cast<uint32_t>(r.get(h + 36, 4));
    if (uint64_t(s.raw_offset) + s.raw_size > size)
      throw Error(what + ": PE section '" + s.name + "' reaches past the end of the file");
    img.sections.push_back(s);
  }
  return img;
}

void Pe_checksum::add(const uint8_t *data, size_t size, uint64_t file_offset) {
  // Up to 2^20 words cannot overflow 64 bits: fold once per block.
  constexpr size_t block = size_t(1) << 21;
  uint64_t s = 0;
  for (size_t i = 0; i < size;) {
    size_t end = size - i > block ? i + block : size;
    for (; i < end; i += 2) {
      uint64_t at = file_offset + i;
      if (at == field || at == field + 2)
        continue;
      // A last odd byte is the low half; the file's next byte the high one.
      s += data[i] | (i + 1 < size ? uint64_t(data[i + 1]) << 8 : 0);
    }
    s = fold(s);
  }
  sum = fold(sum + s);
}

uint32_t Pe_checksum::value(uint64_t file_size) const {
  return static_cast<uint32_t>(fold(sum) + file_size);
}

uint32_t pe_checksum(const std::vector<uint8_t> &bytes, uint64_t checksum_offset) {
  Pe_checksum c(checksum_offset);
  c.add(bytes.data(), bytes.size(), 0);
  return c.value(bytes.size());
}

uint64_t grow_last_section(std::vector<uint8_t> &headers, uint64_t new_end) {
  Pe_image img = parse_pe(headers, "image");
  const Pe_section &s = img.last_section();
  if (new_end < s.virtual_end())
    throw Error("image: cannot shrink the last PE section");
  uint64_t virtual_size = new_end - s.virtual_address;
  uint64_t raw_size = round_up(new_end - s.virtual_address, img.file_alignment);
  uint64_t file_end = uint64_t(s.raw_offset) + raw_size;
  uint64_t image_size = round_up(new_end, img.section_alignment);
  if (image_size > 0xffffffffull || file_end > 0xffffffffull)
    throw Error("image: larger than a PE32+ image can describe (4 GiB)");

  uint8_t *h = headers.data() + s.header_offset;
  le_write(h + 8, 4, virtual_size);
  le_write(h + 16, 4, raw_size);
  uint8_t *opt = headers.data() + img.optional_header;
  le_write(opt + Pe_image::opt_size_of_image, 4, image_size);
  if (s.characteristics & Pe_image::scn_initialized_data)
    le_write(opt + Pe_image::opt_initialized_data, 4,
             le_read(opt + Pe_image::opt_initialized_data, 4) + (raw_size - s.raw_size));
  return file_end;
}

}  // namespace bootimage
