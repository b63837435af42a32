#include "bootimage/image_reader.h"

#include <stdio.h>
#include <string.h>

#include "boot_image_format.h"
#include "bootimage/error.h"

namespace bootimage {

using namespace Boot_image;

namespace {

class Image_bytes {
public:
  Image_bytes(const std::vector<uint8_t> &bytes, const Pe_image &pe) : bytes(bytes), pe(pe) {}

  const uint8_t *at(uint64_t address, uint64_t length, const std::string &what) const {
    int64_t off = pe.offset_of(address, length);
    if (off < 0)
      throw Error("image: " + what + " at 0x" + hex(address) + " lies outside the image's data");
    return bytes.data() + off;
  }

  // end: the highest string end seen so far, raised to past this NUL.
  std::string string_at(uint64_t address, const std::string &what, uint64_t *end) const {
    uint64_t offset, room;
    if (!pe.locate(address, &offset, &room))
      throw Error("image: " + what + " at 0x" + hex(address) + " lies outside the image's data");
    const uint8_t *p = bytes.data() + offset;
    const void *nul = memchr(p, 0, room);
    if (!nul)
      throw Error("image: " + what + " at 0x" + hex(address) + " has no terminating NUL");
    size_t length = static_cast<const uint8_t *>(nul) - p;
    if (address + length + 1 > *end)
      *end = address + length + 1;
    return std::string(reinterpret_cast<const char *>(p), length);
  }

  // Records after "ATTR" up to the end byte.
  // end: just past the end byte.
  std::vector<Attribute> attributes_at(uint64_t address, const std::string &what,
                                       uint64_t *end = nullptr) const {
    std::vector<Attribute> out;
    uint64_t a = address;
    for (;;) {
      const uint8_t *tag = at(a, 1, what);
      if (!is_attribute_record(tag)) {
        if (end)
          *end = a + 1;
        return out;
      }
      if ((*tag & 0x70) != 0)
        throw Error("image: " + what + ": attribute tag 0x" + hex(*tag) + " has reserved bits set");
      uint64_t header = attribute_header_length(tag);
      const uint8_t *rec = at(a, header, what);
      uint64_t key_len = attribute_key_length(rec), value_len = attribute_value_length(rec);
      if (key_len > 0xffffffffull || value_len > 0xffffffffull)
        throw Error("image: " + what + ": attribute longer than the image");
      out.push_back({bytes_at(a + header, key_len, what), bytes_at(a + header + key_len, value_len, what)});
      a += header + key_len + value_len;
    }
  }

  std::string bytes_at(uint64_t address, uint64_t length, const std::string &what) const {
    if (length == 0)
      return "";
    return std::string(reinterpret_cast<const char *>(at(address, length, what)), length);
  }

  static std::string hex(uint64_t v) {
    char b[24];
    snprintf(b, sizeof b, "%llx", static_cast<unsigned long long>(v));
    return b;
  }

private:
  const std::vector<uint8_t> &bytes;
  const Pe_image &pe;
};

// The loader's own block is the lowest one in its writable data: modules,
// which lie above it, may carry the magic too (a module may even be a
// loader image).
int64_t find_info_block(const std::vector<uint8_t> &bytes, const Pe_image &pe) {
  int64_t found = -1;
  for (const Pe_section &s : pe.sections) {
    if (!(s.characteristics & Pe_image::scn_mem_write))
      continue;
    const void *hit = memmem(bytes.data() + s.raw_offset, s.raw_size, image_info_magic,
                             sizeof(image_info_magic));
    if (!hit)
      continue;
    int64_t off = static_cast<const uint8_t *>(hit) - bytes.data();
    if (uint64_t(off) + Image_info::size <= uint64_t(s.raw_offset) + s.raw_size &&
        (found < 0 || off < found))
      found = off;
  }
  if (found < 0)
    throw Error("image: not a boot loader image (no image info block)");
  return found;
}

}  // namespace

Image_contents read_image(const std::vector<uint8_t> &bytes) {
  Image_contents c;
  c.pe = parse_pe(bytes, "image");
  Image_bytes img(bytes, c.pe);
  c.info_offset = static_cast<uint64_t>(find_info_block(bytes, c.pe));
  c.info_address = static_cast<uint64_t>(c.pe.address_of(c.info_offset));
  const uint8_t *info = bytes.data() + c.info_offset;
  c.word_32 = le32(info + Image_info::word_32);
  c.processed_mark = le32(info + Image_info::processed_mark);
  c.word_40 = le64(info + Image_info::word_40);
  c.link_base = le64(info + Image_info::link_base);
  c.loader_end = le64(info + Image_info::loader_end);
  c.module_area = le64(info + Image_info::module_area);
  c.optional_addr = le64(info + Image_info::optional_addr);
  c.module_header_addr = le64(info + Image_info::module_header_addr);
  c.attributes_addr = le64(info + Image_info::attributes_addr);
  if (c.processed_mark == 0 || c.module_header_addr == 0)
    throw Error("image: no boot image in it (the info block is not filled; a plain loader?)");

  if (c.attributes_addr &&
      memcmp(img.at(c.attributes_addr, 4, "image attribute block"), attribute_block_magic, 4) == 0)
    c.image_attributes = img.attributes_at(c.attributes_addr + 4, "image attribute block");

  const uint64_t h = c.module_header_addr;
  const uint8_t *header = img.at(h, Modinfo_header::size, "module information header");
  c.module_count = le64(header + Modinfo_header::module_count);
  c.first_record_offset = le64(header + Modinfo_header::first_record_offset);
  c.loader_cmdline = img.string_at(h + le64(header + Modinfo_header::cmdline_offset),
                                   "loader command line", &c.loader_cmdline_end);
  uint32_t count = static_cast<uint32_t>(c.module_count);
  for (uint32_t i = 0; i < count; ++i) {
    std::string what = "module " + std::to_string(i);
    Image_module m;
    m.index = i;
    m.record_address = h + c.first_record_offset + uint64_t(Modinfo_record::record_size) * i;
    const uint8_t *r = img.at(m.record_address, Modinfo_record::record_size, what + " record");
    uint64_t ra = m.record_address;
    m.flags = le64(r + Modinfo_record::flags);
    m.kind = static_cast<Module_kind>(m.flags & kind_mask);
    m.start_address = ra + le64(r + Modinfo_record::start_offset);
    m.size = le32(r + Modinfo_record::size);
    m.size_uncompressed = le32(r + Modinfo_record::size_uncompressed);
    m.name = img.string_at(ra + le64(r + Modinfo_record::name_offset), what + " name", &m.strings_end);
    m.cmdline = img.string_at(ra + le64(r + Modinfo_record::cmdline_offset), what + " command line", &m.strings_end);
    m.md5_compressed =
        img.string_at(ra + le64(r + Modinfo_record::md5_compressed_offset), what + " MD5", &m.strings_end);
    m.md5 = img.string_at(ra + le64(r + Modinfo_record::md5_offset), what + " MD5", &m.strings_end);
    uint64_t attrs = ra + le64(r + Modinfo_record::attributes_offset);
    m.has_attributes = memcmp(img.at(attrs, 4, what + " attributes"), attribute_block_magic, 4) == 0;
    if (m.has_attributes)
      m.attributes = img.attributes_at(attrs + 4, what + " attributes", &m.attributes_end);
    m.attributes_address = attrs;
    if (m.size)
      m.data = img.at(m.start_address, m.size, what + " data");
    c.modules.push_back(std::move(m));
  }
  return c;
}

const Image_module &find_module(const Image_contents &image, const std::string &which) {
  if (!which.empty() && which.find_first_not_of("0123456789") == std::string::npos) {
    unsigned long long i = std::stoull(which);
    if (i < image.modules.size())
      return image.modules[i];
  }
  for (const Image_module &m : image.modules)
    if (m.name == which)
      return m;
  throw Error("no module '" + which + "' in the image (give its index or its name)");
}

}  // namespace bootimage
