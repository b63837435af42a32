/*
 * Turns the bytes of a boot image into an Image_contents and looks modules up in it. read_image
 * goes from the PE sections to the info block, from there to the module information header and on
 * to the record table; a failure on that path throws. Then scan_texts_and_blocks gathers the
 * addresses of strings and attribute blocks and scans them together, and take_image_texts and
 * take_module hand the results out by index; what fails there becomes a line in problems. The
 * steps up to the scan need the fields filled before them, so their order is fixed.
 */
#include "bootimage/image_reader.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "bootimage/attribute_scan.h"
#include "bootimage/error.h"
#include "bootimage/string_scan.h"
#include "bootimage/text_escape.h"
#include "decompress.h"

namespace bootimage {

using namespace Boot_image;

// The loader's own block is the lowest one in its writable data: modules,
// which lie above it, may carry the magic too (a module may even be a
// loader image). Sections are searched in file order and never past the
// lowest block found so far, so that a gigabyte of modules in a section of
// their own is not read for a block that lies below them.
int64_t find_info_block(const uint8_t *bytes, const Pe_image &pe) {
  std::vector<const Pe_section *> writable;
  for (const Pe_section &s : pe.sections)
    if (s.characteristics & Pe::scn_mem_write)
      writable.push_back(&s);
  // The early exit below relies on this order: once a section begins at or above the block found,
  // so do those after it.
  std::stable_sort(writable.begin(), writable.end(), [](const Pe_section *a, const Pe_section *b) {
    return a->raw_offset < b->raw_offset;
  });
  int64_t found = -1;
  for (const Pe_section *s : writable) {
    uint64_t begin = s->raw_offset, end = begin + s->raw_size;
    if (found >= 0 && begin >= uint64_t(found))
      break;
    // Only a block that starts below the one found so far counts.
    uint64_t limit =
        found < 0 ? end : std::min<uint64_t>(end, uint64_t(found) + sizeof(image_info_magic) - 1);
    // With a block found at 0x5000, the range ends one byte short of that magic's end, so the last
    // start that can match is 0x4fff.
    const void *hit =
        memmem(bytes + begin, limit - begin, image_info_magic, sizeof(image_info_magic));
    if (!hit)
      continue;
    uint64_t off = static_cast<uint64_t>(static_cast<const uint8_t *>(hit) - bytes);
    // A magic without room for a whole info block before the section's end does not count. Later
    // hits in the section would have even less room, so the search goes on with the next section.
    if (off + Image_info::size <= end && (found < 0 || off < uint64_t(found)))
      found = static_cast<int64_t>(off);
  }
  return found;
}

namespace {

// An attribute block's first four bytes: "ATTR", something else, or (for
// the problem) outside the image.
enum class Block_mark { Present, Absent, Outside };
Block_mark block_mark(const Loaded_image &memory, uint64_t address) {
  if (!memory.inside(address, attribute_block_magic_length))
    return Block_mark::Outside;
  const uint8_t *p = memory.file_bytes(address, attribute_block_magic_length);
  // An address inside the image but without file data behind it counts as Absent, not as a
  // problem.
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

void read_info_block(Image_contents &c) {
  int64_t info_offset = find_info_block(c.file, c.pe);
  if (info_offset < 0)
    throw Error("image: not a boot loader image (no image info block)");
  c.info_offset = static_cast<uint64_t>(info_offset);
  // The search worked on file offsets, but the loader works with addresses, so a block in bytes
  // that are never loaded is of no use to it.
  int64_t info_address = c.memory.address_of(c.info_offset);
  if (info_address < 0)
    throw Error("image: the image info block lies in file data the firmware does not load");
  c.info_address = static_cast<uint64_t>(info_address);
  const uint8_t *info = c.file + c.info_offset;
  c.word_32 = Le::load(info, Image_info::word_32);
  c.processed_mark = Le::load(info, Image_info::processed_mark);
  c.word_40 = Le::load(info, Image_info::word_40);
  c.link_base = Le::load(info, Image_info::link_base);
  c.loader_end = Le::load(info, Image_info::loader_end);
  c.module_area = Le::load(info, Image_info::module_area);
  c.optional_addr = Le::load(info, Image_info::optional_addr);
  c.module_header_addr = Le::load(info, Image_info::module_header_addr);
  c.attributes_addr = Le::load(info, Image_info::attributes_addr);
  // plan_image fills both fields and accepts a template only while its mark is zero, so a zero
  // here means that no modules were added.
  if (c.processed_mark == 0 || c.module_header_addr == 0)
    throw Error("image: no boot image in it (the info block is not filled; a plain loader?)");
}

// The header and the record table; the records' fixed fields into modules.
void read_records(Image_contents &c) {
  const Loaded_image &memory = c.memory;
  const uint64_t h = c.module_header_addr;
  c.header = memory.file_bytes(h, Modinfo_header::size);
  if (!c.header)
    throw Error("image: the module information header at " + hex(h) + " " +
                unreadable(memory, h, Modinfo_header::size));
  Header_view header(c.header, h);
  // The full 64-bit count is kept for callers, while the reading goes by its low half: 0x100000002
  // is stored as it is and two records are read.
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
  // With a count of zero a null table is no error, as the loop below never touches it.
  if (count && !table)
    throw Error("image: the module record table at " + hex(first) + " " +
                unreadable(memory, first, uint64_t(Modinfo_record::record_size) * count));
  for (uint32_t i = 0; i < count; ++i) {
    Image_module m;
    m.index = i;
    // Address and byte pointer advance in step, because a record's offsets count from its own
    // address and Record_view needs both to resolve them.
    m.record_address = first + uint64_t(Modinfo_record::record_size) * i;
    m.record = table + uint64_t(Modinfo_record::record_size) * i;
    Record_view r(m.record, m.record_address);
    m.flags = r.flags();
    m.kind = r.kind();
    m.start_address = r.start();
    m.size = r.size();
    m.size_uncompressed = r.size_uncompressed();
    m.attributes.address = r.attributes();
    c.modules.push_back(m);
  }
}

// Every string and every attribute block of the image, scanned at once: the
// loader command line, then each module's four strings; the image's block
// and each module's, where there is one.
struct Scans {
  // Entry 0 is the loader command line; module i's strings are entries 1 + 4 * i to 4 + 4 * i.
  std::vector<uint64_t> strings;
  // Parallel to strings, as block_scans is to blocks.
  std::vector<String_scan> texts;
  std::vector<uint64_t> blocks;  // past each block's "ATTR"
  std::vector<Block_scan> block_scans;
  int image_block = -1;  // index into blocks; -1: none
  std::string image_block_problem;
  // One entry per module, an index into blocks or -1; module_block_problem tells an address
  // outside the image from a block that is simply not there.
  std::vector<int> module_block;
  std::vector<std::string> module_block_problem;
};

// Queues the block for scanning and returns its index in blocks. Without "ATTR" at the address it
// returns -1 and leaves problem empty, which callers take as "no block"; problem is set for an
// address outside the image.
int want_block(const Loaded_image &memory, Scans &s, uint64_t address, std::string &problem,
               const std::string &what) {
  switch (block_mark(memory, address)) {
  case Block_mark::Present:
    s.blocks.push_back(address + attribute_block_magic_length);
    return static_cast<int>(s.blocks.size() - 1);
  case Block_mark::Outside:
    problem = what + " at " + hex(address) + " lies outside the loaded image";
    return -1;
  case Block_mark::Absent: return -1;
  }
  return -1;
}

// Gathers all addresses before scanning, so that strings and blocks shared by several records can
// be handled in one pass. The order in which strings are pushed is what take_image_texts and
// take_module index by; change them together.
Scans scan_texts_and_blocks(const Image_contents &c) {
  Scans s;
  s.strings.push_back(Header_view(c.header, c.module_header_addr).cmdline());
  for (const Image_module &m : c.modules)
    for (Le::Field field : record_string_fields)
      s.strings.push_back(Record_view(m.record, m.record_address).field_address(field));
  // Sized before the loop because want_block writes its message straight into the module's entry.
  s.module_block_problem.resize(c.modules.size());
  for (const Image_module &m : c.modules)
    s.module_block.push_back(want_block(c.memory, s, m.attributes.address,
                                        s.module_block_problem[m.index], "its attribute block"));
  // An address of zero means the image has no attribute block, which is not a problem.
  if (c.attributes_addr)
    s.image_block = want_block(c.memory, s, c.attributes_addr, s.image_block_problem,
                               "the image attribute block");
  s.texts = scan_strings(c.memory, s.strings);
  s.block_scans = scan_attribute_blocks(c.memory, s.blocks);
  return s;
}

void take_text(Image_text &t, uint64_t address, const String_scan &s) {
  t.address = address;
  t.readable = s.readable;
  t.text = s.text;
}

// The scan of block number which (-1: none) into b; the problem found, if any.
std::string take_block(const Loaded_image &memory, const Scans &scans, Attribute_block &b,
                       int which) {
  if (which < 0)
    return std::string();
  const Block_scan &s = scans.block_scans[which];
  // Set even when the scan broke off, so present with readable false means a damaged block, unlike
  // one that is missing.
  b.present = true;
  b.readable = !s.broken;
  b.end = s.end;
  b.records = s.records;
  // Starts just past "ATTR" and sets room to the bytes available there, the pair attribute_records
  // later walks.
  b.first = memory.file_bytes(scans.blocks[which], &b.room);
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
}

void take_image_texts(Image_contents &c, const Scans &s) {
  take_text(c.loader_cmdline, s.strings[0], s.texts[0]);
  if (!s.texts[0].readable)
    c.problems.push_back("the loader command line at " + hex(s.strings[0]) + " " +
                         s.texts[0].problem);
  std::string problem = take_block(c.memory, s, c.image_attributes, s.image_block);
  // At most one of the two texts is set: an address outside the image leaves the index at -1, and
  // take_block then returns nothing. The first text is a whole message, the second needs its
  // subject put in front.
  if (!s.image_block_problem.empty() || !problem.empty())
    c.problems.push_back(s.image_block_problem.empty() ? "the image attribute block " + problem
                                                       : s.image_block_problem);
  if (c.attributes_addr)
    c.image_attributes.address = c.attributes_addr;
}

// A module's strings, attribute block and data, with what cannot be read.
void take_module(Image_contents &c, Image_module &m, const Scans &s) {
  // These names, the fields below and record_string_fields must keep the same order, since they
  // are matched by position.
  static const char *const string_names[] = {"name", "command line", "compressed-data MD5", "MD5"};
  Image_text *fields[] = {&m.name, &m.cmdline, &m.md5_compressed, &m.md5};
  // Module 2 starts at 1 + 4 * 2 = 9, so its MD5 is entry 12.
  const size_t first = 1 + 4 * size_t(m.index);
  for (unsigned f = 0; f < 4; ++f)
    take_text(*fields[f], s.strings[first + f], s.texts[first + f]);
  // Built after the texts are taken, because module_label shows the name only once it is marked
  // readable.
  std::string label = module_label(m);
  for (unsigned f = 0; f < 4; ++f)
    if (!s.texts[first + f].readable)
      c.problems.push_back(label + ": its " + string_names[f] + " at " + hex(fields[f]->address) +
                           " " + s.texts[first + f].problem);
  std::string block_problem = take_block(c.memory, s, m.attributes, s.module_block[m.index]);
  // A "compress" value that names no known algorithm leaves compressed false, so the data counts
  // as stored plain.
  m.compressed =
      m.attributes.has_compress &&
      compression_from_value(reinterpret_cast<const uint8_t *>(m.attributes.compress.data()),
                             m.attributes.compress.size(), &m.compression);
  if (!s.module_block_problem[m.index].empty())
    c.problems.push_back(label + ": " + s.module_block_problem[m.index]);
  if (!block_problem.empty())
    c.problems.push_back(label + ": its attribute block at " + hex(m.attributes.address) + " " +
                         block_problem);
  // A module of size zero keeps data null without a problem; with a size, null data has its
  // problem recorded here.
  if (m.size) {
    m.data = c.memory.file_bytes(m.start_address, m.size);
    if (!m.data)
      c.problems.push_back(label + ": its data at " + hex(m.start_address) + " (" +
                           std::to_string(m.size) + " bytes) " +
                           unreadable(c.memory, m.start_address, m.size));
  }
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
  read_info_block(c);
  read_records(c);
  const Scans scans = scan_texts_and_blocks(c);
  take_image_texts(c, scans);
  // Taken in module order, so the problems come out in that order too, after those of the image
  // itself.
  for (Image_module &m : c.modules)
    take_module(c, m, scans);
  return c;
}

namespace {

// The one module of that name; null when there is none.
const Image_module *module_named(const Image_contents &image, const std::string &name) {
  // Gathers all matches rather than stopping at the first, so that the error can list every index.
  // An unreadable name has empty text and is skipped, or asking for an empty name would match it.
  std::vector<const Image_module *> found;
  for (const Image_module &m : image.modules)
    if (m.name.readable && m.name.text == name)
      found.push_back(&m);
  if (found.size() > 1) {
    std::string indices;
    for (const Image_module *m : found)
      indices += (indices.empty() ? "" : ", ") + std::to_string(m->index);
    throw Error("the name '" + escaped(name, 200) + "' is ambiguous: modules " + indices +
                " have it (give the index)");
  }
  return found.empty() ? nullptr : found[0];
}

}  // namespace

const Image_module &find_module(const Image_contents &image, const std::string &which,
                                bool by_name) {
  const size_t n = image.modules.size();
  // An index wins over a name: with five modules "3" means index 3 even if a module is called "3",
  // and by_name is the way to reach that one.
  if (!by_name && !which.empty() && which.find_first_not_of("0123456789") == std::string::npos) {
    // An index: digits only, however many.
    size_t digits = which.find_first_not_of('0');
    // Leading zeros are dropped, so "007" becomes "7", and "000", which has no other digit,
    // becomes "0".
    std::string number = digits == std::string::npos ? "0" : which.substr(digits);
    // At most nine digits reach stoull, so a very long number cannot make it throw and is treated
    // as an index out of range.
    if (number.size() < 10 && std::stoull(number) < n)
      return image.modules[std::stoull(number)];
    // Digits that are no valid index may still be a module's name, such as "2024".
    if (const Image_module *m = module_named(image, which))
      return *m;
    // The range is left out for an image without modules, where n - 1 would wrap around.
    throw Error("no module " + which + ": the image has " + std::to_string(n) + " module" +
                (n == 1 ? "" : "s") +
                (n ? " (indices 0 to " + std::to_string(n - 1) + ")" : std::string()));
  }
  if (const Image_module *m = module_named(image, which))
    return *m;
  throw Error("no module '" + escaped(which) + "' in the image" +
              (by_name ? std::string(" (by name)") : " (give its index or its name)"));
}

}  // namespace bootimage
