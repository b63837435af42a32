#include "bootimage/image_reader.h"

#include <stdio.h>
#include <string.h>

#include "bootimage/attribute_scan.h"
#include "bootimage/error.h"
#include "bootimage/string_scan.h"
#include "bootimage/text_escape.h"

namespace bootimage {

using namespace Boot_image;

namespace {

// The loader's own block is the lowest one in its writable data: modules,
// which lie above it, may carry the magic too (a module may even be a
// loader image).
int64_t find_info_block(const uint8_t *bytes, const Pe_image &pe) {
  int64_t found = -1;
  for (const Pe_section &s : pe.sections) {
    if (!(s.characteristics & Pe::scn_mem_write))
      continue;
    const void *hit = memmem(bytes + s.raw_offset, s.raw_size, image_info_magic,
                             sizeof(image_info_magic));
    if (!hit)
      continue;
    int64_t off = static_cast<const uint8_t *>(hit) - bytes;
    if (uint64_t(off) + Image_info::size <= uint64_t(s.raw_offset) + s.raw_size &&
        (found < 0 || off < found))
      found = off;
  }
  return found;
}

// An attribute block's first four bytes: "ATTR", something else, or (for
// the problem) outside the image.
enum class Block_mark { Present, Absent, Outside };
Block_mark block_mark(const Loaded_image &memory, uint64_t address) {
  if (!memory.inside(address, attribute_block_magic_length))
    return Block_mark::Outside;
  const uint8_t *p = memory.file_bytes(address, attribute_block_magic_length);
  return p && is_attribute_block(p) ? Block_mark::Present : Block_mark::Absent;
}

// Why length bytes at address cannot be read.
std::string unreadable(const Loaded_image &memory, uint64_t address, uint64_t length) {
  if (!memory.inside(address, length))
    return "lies outside the loaded image (SizeOfImage " + hex(memory.size()) + ")";
  return "lies beyond the file data the firmware loads (it would find zeros there)";
}

std::string_view value_of(const Attribute_record &r) {
  return std::string_view(reinterpret_cast<const char *>(r.value), r.value_length);
}

}  // namespace

std::string module_label(const Image_module &m) {
  std::string label = "module " + std::to_string(m.index);
  if (m.name.readable)
    label += " '" + escaped(m.name.text, 200) + "'";
  return label;
}

Image_contents read_image(const uint8_t *bytes, size_t size) {
  Image_contents c;
  c.file = bytes;
  c.file_size = size;
  c.pe = parse_pe(bytes, size, "image");
  c.memory = Loaded_image(bytes, size, c.pe);
  const Loaded_image &memory = c.memory;

  int64_t info_offset = find_info_block(bytes, c.pe);
  if (info_offset < 0)
    throw Error("image: not a boot loader image (no image info block)");
  c.info_offset = static_cast<uint64_t>(info_offset);
  int64_t info_address = memory.address_of(c.info_offset);
  if (info_address < 0)
    throw Error("image: the image info block lies in file data the firmware does not load");
  c.info_address = static_cast<uint64_t>(info_address);
  const uint8_t *info = bytes + c.info_offset;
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

  const uint64_t h = c.module_header_addr;
  c.header = memory.file_bytes(h, Modinfo_header::size);
  if (!c.header)
    throw Error("image: the module information header at " + hex(h) + " " +
                unreadable(memory, h, Modinfo_header::size));
  Header_view header(c.header, h);
  c.module_count = header.module_count();
  c.first_record_offset = header.first_record_offset();
  // The loader reads the low 32 bits and places at most 256 modules: a
  // larger count is refused before a single record is looked at.
  uint32_t count = static_cast<uint32_t>(c.module_count);
  if (count > max_placed_modules)
    throw Error("image: the header counts " + std::to_string(count) +
                " modules; the loader places at most " + std::to_string(max_placed_modules));
  uint64_t first = header.record(0);
  const uint8_t *table = memory.file_bytes(first, uint64_t(Modinfo_record::record_size) * count);
  if (count && !table)
    throw Error("image: the module record table at " + hex(first) + " " +
                unreadable(memory, first, uint64_t(Modinfo_record::record_size) * count));

  // Every string at once, then every attribute block at once.
  std::vector<uint64_t> strings = {header.cmdline()};
  std::vector<uint64_t> blocks;
  std::vector<int> block_of_module(count, -1);
  int image_block = -1;
  auto want_block = [&](uint64_t address, std::string &problem, const std::string &what) {
    switch (block_mark(memory, address)) {
    case Block_mark::Present:
      blocks.push_back(address + attribute_block_magic_length);
      return static_cast<int>(blocks.size() - 1);
    case Block_mark::Outside:
      problem = what + " at " + hex(address) + " lies outside the loaded image";
      return -1;
    case Block_mark::Absent:
      return -1;
    }
    return -1;
  };
  for (uint32_t i = 0; i < count; ++i) {
    Image_module m;
    m.index = i;
    m.record_address = first + uint64_t(Modinfo_record::record_size) * i;
    m.record = table + uint64_t(Modinfo_record::record_size) * i;
    Record_view r(m.record, m.record_address);
    m.flags = r.flags();
    m.kind = r.kind();
    m.start_address = r.start();
    m.size = r.size();
    m.size_uncompressed = r.size_uncompressed();
    for (unsigned field : record_string_fields)
      strings.push_back(r.field_address(field));
    m.attributes.address = r.attributes();
    c.modules.push_back(m);
  }
  std::vector<std::string> block_problems(count);
  for (uint32_t i = 0; i < count; ++i)
    block_of_module[i] = want_block(c.modules[i].attributes.address, block_problems[i],
                                    "its attribute block");
  std::string image_block_problem;
  if (c.attributes_addr)
    image_block = want_block(c.attributes_addr, image_block_problem, "the image attribute block");

  std::vector<String_scan> texts = scan_strings(memory, strings);
  std::vector<Block_scan> scans = scan_attribute_blocks(memory, blocks);

  auto take_text = [](Image_text &t, uint64_t address, const String_scan &s) {
    t.address = address;
    t.readable = s.readable;
    t.text = s.text;
  };
  auto take_block = [&](Attribute_block &b, int which) {
    if (which < 0)
      return std::string();
    const Block_scan &s = scans[which];
    b.present = true;
    b.readable = !s.broken;
    b.end = s.end;
    b.records = s.records;
    b.first = memory.file_bytes(blocks[which], &b.room);
    b.warning = s.warning;
    b.has_nodes = s.has_nodes;
    b.has_reloc = s.has_reloc;
    if (s.has_nodes)
      b.nodes = value_of(s.nodes);
    if (s.has_reloc)
      b.reloc = value_of(s.reloc);
    b.has_compress = s.has_compress;
    if (s.has_compress)
      b.compress = value_of(s.compress);
    return s.problem;
  };

  take_text(c.loader_cmdline, strings[0], texts[0]);
  if (!texts[0].readable)
    c.problems.push_back("the loader command line at " + hex(strings[0]) + " " + texts[0].problem);
  std::string problem = take_block(c.image_attributes, image_block);
  if (!image_block_problem.empty() || !problem.empty())
    c.problems.push_back(image_block_problem.empty() ? "the image attribute block " + problem
                                                     : image_block_problem);
  if (c.attributes_addr)
    c.image_attributes.address = c.attributes_addr;

  static const char *const string_names[] = {"name", "command line", "compressed-data MD5",
                                             "MD5"};
  for (uint32_t i = 0; i < count; ++i) {
    Image_module &m = c.modules[i];
    Image_text *fields[] = {&m.name, &m.cmdline, &m.md5_compressed, &m.md5};
    for (unsigned f = 0; f < 4; ++f)
      take_text(*fields[f], strings[1 + 4 * i + f], texts[1 + 4 * i + f]);
    std::string label = module_label(m);
    for (unsigned f = 0; f < 4; ++f)
      if (!texts[1 + 4 * i + f].readable)
        c.problems.push_back(label + ": its " + string_names[f] + " at " +
                             hex(fields[f]->address) + " " + texts[1 + 4 * i + f].problem);
    std::string block_problem = take_block(m.attributes, block_of_module[i]);
    m.compressed = m.attributes.has_compress &&
                   compression_from_value(
                       reinterpret_cast<const uint8_t *>(m.attributes.compress.data()),
                       m.attributes.compress.size(), &m.compression);
    if (!block_problems[i].empty())
      c.problems.push_back(label + ": " + block_problems[i]);
    if (!block_problem.empty())
      c.problems.push_back(label + ": its attribute block at " + hex(m.attributes.address) + " " +
                           block_problem);
    if (m.size) {
      m.data = memory.file_bytes(m.start_address, m.size);
      if (!m.data)
        c.problems.push_back(label + ": its data at " + hex(m.start_address) + " (" +
                             std::to_string(m.size) + " bytes) " +
                             unreadable(memory, m.start_address, m.size));
    }
  }
  return c;
}

std::vector<Attribute_view> attribute_list(const Attribute_block &block, uint64_t limit) {
  std::vector<Attribute_view> out;
  if (!block.first)
    return out;
  Attribute_iterator walk(block.first, block.room);
  for (Attribute_record r; out.size() < limit && walk.next(&r);)
    out.push_back({std::string_view(reinterpret_cast<const char *>(r.key), r.key_length),
                   value_of(r)});
  return out;
}

const Image_module &find_module(const Image_contents &image, const std::string &which) {
  const size_t n = image.modules.size();
  if (!which.empty() && which.find_first_not_of("0123456789") == std::string::npos) {
    // An index: digits only, however many.
    size_t digits = which.find_first_not_of('0');
    std::string number = digits == std::string::npos ? "0" : which.substr(digits);
    if (number.size() < 10 && std::stoull(number) < n)
      return image.modules[std::stoull(number)];
    for (const Image_module &m : image.modules)
      if (m.name.readable && m.name.text == which)
        return m;
    throw Error("no module " + which + ": the image has " + std::to_string(n) + " module" +
                (n == 1 ? "" : "s") +
                (n ? " (indices 0 to " + std::to_string(n - 1) + ")" : std::string()));
  }
  for (const Image_module &m : image.modules)
    if (m.name.readable && m.name.text == which)
      return m;
  throw Error("no module '" + escaped(which) + "' in the image (give its index or its name)");
}

}  // namespace bootimage
