#include "bootimage/pe_image.h"

#include "boot_image_format.h"
#include "bootimage/error.h"

namespace bootimage {

using Boot_image::le_read;
using Boot_image::le_write;

namespace {

uint64_t round_up(uint64_t v, uint64_t alignment) { return (v + alignment - 1) / alignment * alignment; }

struct Reader {
  const std::vector<uint8_t> &bytes;
  const std::string &what;
  uint64_t get(uint64_t offset, unsigned width) const {
    if (offset > bytes.size() || width > bytes.size() - offset)
      throw Error(what + ": PE headers truncated");
    return le_read(bytes.data() + offset, width);
  }
};

constexpr uint64_t checksum_field = 64;      // in the optional header
constexpr uint64_t size_of_image_field = 56;
constexpr uint64_t initialized_data_field = 8;

}  // namespace

const Pe_section &Pe_image::last_section() const {
  const Pe_section *last = &sections.front();
  for (const Pe_section &s : sections)
    if (s.virtual_end() > last->virtual_end())
      last = &s;
  return *last;
}

bool Pe_image::locate(uint64_t rva, uint64_t *offset, uint64_t *room) const {
  for (const Pe_section &s : sections)
    if (rva >= s.virtual_address && rva - s.virtual_address < s.raw_size) {
      *offset = s.raw_offset + (rva - s.virtual_address);
      *room = s.raw_size - (rva - s.virtual_address);
      return true;
    }
  return false;
}

int64_t Pe_image::offset_of(uint64_t rva, uint64_t length) const {
  uint64_t offset, room;
  if (length == 0 || !locate(rva, &offset, &room) || length > room)
    return -1;
  return static_cast<int64_t>(offset);
}

int64_t Pe_image::address_of(uint64_t offset) const {
  for (const Pe_section &s : sections)
    if (offset >= s.raw_offset && offset - s.raw_offset < s.raw_size)
      return static_cast<int64_t>(s.virtual_address + (offset - s.raw_offset));
  return -1;
}

Pe_image parse_pe(const std::vector<uint8_t> &bytes, const std::string &what) {
  Reader r{bytes, what};
  if (bytes.size() < 0x40 || r.get(0, 2) != 0x5a4d)
    throw Error(what + ": not a PE image (no MZ header)");
  uint64_t pe = r.get(0x3c, 4);
  if (r.get(pe, 4) != 0x4550)
    throw Error(what + ": not a PE image (no PE signature)");
  Pe_image img;
  uint64_t coff = pe + 4;
  img.machine = static_cast<uint16_t>(r.get(coff, 2));
  uint64_t nsections = r.get(coff + 2, 2);
  uint64_t optional_size = r.get(coff + 16, 2);
  img.optional_header = coff + 20;
  uint64_t opt = img.optional_header;
  if (r.get(opt, 2) != Pe_image::magic_pe32plus)
    throw Error(what + ": not a PE32+ image");
  if (optional_size < 112)
    throw Error(what + ": PE optional header too short");
  img.section_alignment = static_cast<uint32_t>(r.get(opt + 32, 4));
  img.file_alignment = static_cast<uint32_t>(r.get(opt + 36, 4));
  img.size_of_image = static_cast<uint32_t>(r.get(opt + size_of_image_field, 4));
  img.size_of_headers = static_cast<uint32_t>(r.get(opt + 60, 4));
  img.checksum = static_cast<uint32_t>(r.get(opt + checksum_field, 4));
  img.subsystem = static_cast<uint16_t>(r.get(opt + 68, 2));
  img.number_of_rva_and_sizes = static_cast<uint32_t>(r.get(opt + 108, 4));
  if (112 + 8 * uint64_t(img.number_of_rva_and_sizes) > optional_size)
    throw Error(what + ": PE data directories outside the optional header");
  if (img.section_alignment == 0 || img.file_alignment == 0 ||
      (img.file_alignment & (img.file_alignment - 1)) != 0)
    throw Error(what + ": bad PE section or file alignment");
  if (nsections == 0)
    throw Error(what + ": PE image without sections");
  uint64_t table = opt + optional_size;
  for (uint64_t i = 0; i < nsections; ++i) {
    uint64_t h = table + 40 * i;
    Pe_section s;
    s.header_offset = h;
    r.get(h, 8);
    for (unsigned c = 0; c < 8 && bytes[h + c]; ++c)
      s.name.push_back(static_cast<char>(bytes[h + c]));
    s.virtual_size = static_cast<uint32_t>(r.get(h + 8, 4));
    s.virtual_address = static_cast<uint32_t>(r.get(h + 12, 4));
    s.raw_size = static_cast<uint32_t>(r.get(h + 16, 4));
    s.raw_offset = static_cast<uint32_t>(r.get(h + 20, 4));
    s.characteristics = static_cast<uint32_t>(r.get(h + 36, 4));
    if (uint64_t(s.raw_offset) + s.raw_size > bytes.size())
      throw Error(what + ": PE section '" + s.name + "' reaches past the end of the file");
    img.sections.push_back(s);
  }
  return img;
}

uint32_t pe_checksum(const std::vector<uint8_t> &bytes, uint64_t checksum_offset) {
  uint64_t sum = 0;
  for (uint64_t i = 0; i < bytes.size(); i += 2) {
    if (i == checksum_offset || i == checksum_offset + 2)
      continue;
    uint64_t word = bytes[i] | (i + 1 < bytes.size() ? uint64_t(bytes[i + 1]) << 8 : 0);
    sum += word;
    sum = (sum & 0xffff) + (sum >> 16);
  }
  sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<uint32_t>(sum + bytes.size());
}

void grow_last_section(std::vector<uint8_t> &bytes, uint64_t new_end) {
  Pe_image img = parse_pe(bytes, "image");
  const Pe_section &s = img.last_section();
  if (new_end < s.virtual_end())
    throw Error("image: cannot shrink the last PE section");
  uint64_t virtual_size = new_end - s.virtual_address;
  uint64_t raw_size = round_up(new_end - s.virtual_address, img.file_alignment);
  uint64_t file_end = uint64_t(s.raw_offset) + raw_size;
  uint64_t image_size = round_up(new_end, img.section_alignment);
  if (image_size > 0xffffffffull || file_end > 0xffffffffull)
    throw Error("image: larger than a PE32+ image can describe (4 GiB)");
  if (bytes.size() < file_end)
    bytes.resize(file_end, 0);

  uint8_t *h = bytes.data() + s.header_offset;
  le_write(h + 8, 4, virtual_size);
  le_write(h + 16, 4, raw_size);
  uint8_t *opt = bytes.data() + img.optional_header;
  le_write(opt + size_of_image_field, 4, image_size);
  if (s.characteristics & Pe_image::scn_initialized_data)
    le_write(opt + initialized_data_field, 4,
             le_read(opt + initialized_data_field, 4) + (raw_size - s.raw_size));
  if (img.checksum)
    le_write(opt + checksum_field, 4, pe_checksum(bytes, img.checksum_offset()));
}

}  // namespace bootimage
