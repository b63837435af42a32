#include "bootimage/image_writer.h"

#include <string.h>

#include <algorithm>

#include "boot_modules/image_format.h"
#include "bootimage/compression_choice.h"
#include "bootimage/elf_check.h"
#include "bootimage/error.h"
#include "bootimage/file_io.h"
#include "bootimage/md5.h"
#include "bootimage/pe_image.h"
#include "bootimage/text_escape.h"
#include "rt/ctype.h"

namespace bootimage {

using namespace Boot_image;

const char *kind_name(Module_kind kind) {
  switch (kind) {
  case Module_kind::Kernel: return "kernel";
  case Module_kind::Zorbin: return "zorbin";
  case Module_kind::Roottask: return "roottask";
  case Module_kind::Other: return "module";
  }
  return "module";
}

namespace {

// Throws for a record the one-byte lengths cannot hold.
void check_short_records(const Attribute_store &attributes) {
  if (std::optional<Attribute_view> a = attributes.first_too_long())
    throw Error("attribute '" + escaped(a->key, 40) +
                "': key and value must each be at most 255 bytes");
}

// "ATTR", the records and the end byte at p.
void put_attribute_block(uint8_t *p, const std::vector<uint8_t> &records, bool end_byte) {
  memcpy(p, attribute_block_magic, attribute_block_magic_length);
  if (!records.empty())
    memcpy(p + attribute_block_magic_length, records.data(), records.size());
  if (end_byte)
    p[attribute_block_magic_length + records.size()] = 0;
}

}  // namespace

std::vector<uint8_t> encode_attribute_block(const Attribute_store &attributes) {
  check_short_records(attributes);
  std::vector<uint8_t> b(attribute_block_magic_length + attributes.bytes().size() + 1);
  put_attribute_block(b.data(), attributes.bytes(), true);
  return b;
}

namespace {

// The index is the position in the list the caller walks: the given order in check_module, the
// image order once the request has been sorted.
std::string describe(const Module_input &m, size_t index) {
  std::string d =
      std::string(kind_name(m.kind)) + " " + std::to_string(index) + " '" + escaped(m.name) + "'";
  if (!m.path.empty())
    d += " (file '" + escaped(m.path) + "')";
  return d;
}

uint64_t module_size(const Module_input &m) {
  if (m.stored)
    return m.stored->size();
  return m.path.empty() ? m.data.size() : file_size(m.path);
}

bool is_elf_role(Module_kind k) {
  return k == Module_kind::Kernel || k == Module_kind::Zorbin || k == Module_kind::Roottask;
}

// The loader's checks of an ELF module, on its bytes where they are: a
// file is mapped, so only its headers are read.
std::string elf_problem(const Module_input &m) {
  if (m.path.empty())
    return elf_executable_problem(m.data.data(), m.data.size());
  Mapped_file f(m.path);
  return f.reading([&] { return elf_executable_problem(f.data(), f.size()); });
}

struct Info_block_place {
  uint64_t offset;  // in the file
  uint64_t address;
};

// Gathers all candidates from the writable sections instead of stopping at the first, since
// filling in the wrong block would leave the loader without its modules.
Info_block_place find_info_block(const std::vector<uint8_t> &bytes, const Pe_image &pe) {
  std::vector<Info_block_place> found;
  for (const Pe_section &s : pe.sections) {
    if (!(s.characteristics & Pe::scn_mem_write) || s.raw_size < Image_info::size)
      continue;
    const uint8_t *begin = bytes.data() + s.raw_offset;
    const uint8_t *end = begin + s.raw_size;
    for (const uint8_t *p = begin; p + Image_info::size <= end; ++p) {
      // memmem moves p straight to the next hit, and the loop's increment resumes the search one
      // byte behind it.
      p = static_cast<const uint8_t *>(
          memmem(p, end - p, image_info_magic, sizeof(image_info_magic)));
      // A hit too close to the end finishes the section, as later hits have even less room.
      if (!p || p + Image_info::size > end)
        break;
      // The distance into the section is the same in the file and in memory, so it serves for both
      // offset and address.
      found.push_back(
          {s.raw_offset + uint64_t(p - begin), s.virtual_address + uint64_t(p - begin)});
    }
  }
  if (found.empty())
    throw Error("template: not the boot loader (no image info block in its data)");
  if (found.size() > 1)
    throw Error("template: " + std::to_string(found.size()) +
                " image info blocks found; cannot tell which one the loader uses");
  return found.front();
}

// Copies the terminating NUL as well. The bytes must already exist; lay_out_area reserves the
// length plus one for each string.
void put_string(std::vector<uint8_t> &bytes, uint64_t at, const std::string &s) {
  memcpy(bytes.data() + at, s.c_str(), s.size() + 1);
}

struct Module_layout {
  uint64_t record, attributes, name, cmdline, md5_compressed, md5, payload, size;
  uint64_t attribute_block_size;  // 0: none
};

// What the image is built on: the template's PE headers and info block, and
// where the module area goes.
struct Template_place {
  Pe_image pe;
  Info_block_place info;
  uint64_t loader_end;   // the loader's memory image ends here
  uint64_t area;         // the module area's address...
  uint64_t area_offset;  // ...and its offset in the file
};

Template_place check_template(const std::vector<uint8_t> &bytes) {
  Template_place t;
  t.pe = parse_pe(bytes, "template");
  if (t.pe.machine != Pe::machine_arm64)
    throw Error("template: not an AArch64 PE image");
  if (t.pe.subsystem != Pe::subsystem_efi_application)
    throw Error("template: not an EFI application");
  t.info = find_info_block(bytes, t.pe);
  if (Le::load(bytes.data() + t.info.offset, Image_info::processed_mark) != 0)
    throw Error(
        "template: its image info block is already filled (this is a built boot "
        "image, not the plain loader)");

  // The area follows the loader's memory image, zero-initialised data
  // included, on a page of its own, and the template's file data on the
  // file alignment.
  t.loader_end = t.pe.last_section().virtual_end();
  t.area = Page::round_up(t.loader_end);
  uint64_t file_end = std::max<uint64_t>(section_data_end(t.pe), bytes.size());
  t.area_offset = (file_end + t.pe.file_alignment - 1) / t.pe.file_alignment * t.pe.file_alignment;
  return t;
}

// Offsets within the module area: everything up to the first payload
// (head_end) lies in the file's head, the payloads are page-aligned behind.
struct Area_layout {
  std::vector<uint8_t> image_attributes;  // the block at the area's start
  uint64_t header = 0, loader_cmdline = 0, head_end = 0;
  uint64_t size = 0;  // the whole area, in pages
  std::vector<Module_layout> modules;
};

// The size of a module's attribute block; its records are copied from the
// module when the head is written.
uint64_t attribute_block_size(const Module_input &m) {
  if (m.raw_attributes)
    return attribute_block_magic_length + m.raw_attributes->size();
  if (m.attributes.empty())
    return 0;
  check_short_records(m.attributes);
  return attribute_block_magic_length + m.attributes.bytes().size() + 1;
}

void put_module_attribute_block(uint8_t *p, const Module_input &m) {
  if (m.raw_attributes)
    put_attribute_block(p, *m.raw_attributes, false);
  else
    put_attribute_block(p, m.attributes.bytes(), true);
}

// The module's size as its record stores it, checked against the format.
uint64_t payload_size(const Module_input &m, size_t index) {
  uint64_t size = module_size(m);
  // The string's slot in the head has a fixed length, and put_string would write a longer one over
  // what follows.
  if (m.packed && m.packed->md5.size() != md5_hex_length)
    throw Error(describe(m, index) + ": the unpacked bytes' MD5 must be " +
                std::to_string(md5_hex_length) + " hex digits");
  // Both the stored and the unpacked size go into 32-bit fields, so each is tested; without
  // packing the second test sees 0.
  for (uint64_t s : {size, m.packed ? m.packed->size : 0})
    if (s > 0xffffffffull)
      throw Error(describe(m, index) + ": " + std::to_string(s) +
                  " bytes; the format's size field holds at most 4294967295");
  return size;
}

// The image attribute block, the header, the records and the module
// attribute blocks (normally right behind the records, inside the range the
// loader reserves as ".modinfo"; before the header when asked), the
// strings, then the payloads.
Area_layout lay_out_area(const Build_request &request) {
  Area_layout a;
  a.image_attributes = encode_attribute_block(request.image_attributes.records());
  a.modules.resize(request.modules.size());
  for (size_t i = 0; i < a.modules.size(); ++i)
    a.modules[i].attribute_block_size = attribute_block_size(request.modules[i]);
  uint64_t cursor = a.image_attributes.size();
  auto place_attribute_blocks = [&] {
    for (Module_layout &l : a.modules) {
      l.attributes = cursor;
      cursor += l.attribute_block_size;
    }
  };
  if (request.attribute_blocks_before_header)
    place_attribute_blocks();
  a.header = (cursor + 7) & ~uint64_t(7);
  cursor = a.header + Modinfo_header::size;
  for (Module_layout &l : a.modules) {
    l.record = cursor;
    cursor += Modinfo_record::record_size;
  }
  if (!request.attribute_blocks_before_header)
    place_attribute_blocks();
  a.loader_cmdline = cursor;
  cursor += request.loader_cmdline.size() + 1;
  auto place_string = [&](uint64_t &field, size_t length) {
    field = cursor;
    cursor += length + 1;
  };
  for (size_t i = 0; i < a.modules.size(); ++i) {
    place_string(a.modules[i].name, request.modules[i].name.size());
    place_string(a.modules[i].cmdline, request.modules[i].cmdline.size());
    place_string(a.modules[i].md5_compressed, md5_hex_length);
    place_string(a.modules[i].md5, md5_hex_length);
  }
  a.head_end = Page::round_up(cursor);
  for (size_t i = 0; i < a.modules.size(); ++i) {
    a.modules[i].size = payload_size(request.modules[i], i);
    a.modules[i].payload = cursor = Page::round_up(cursor);
    cursor += a.modules[i].size;
  }
  a.size = Page::round_up(cursor);
  return a;
}

// One module's record, attribute block and strings in the head; where its
// payload goes and which MD5 string its bytes' digest fills.
void write_module(Image_plan &plan, uint64_t area_offset, size_t index, const Module_input &m,
                  const Module_layout &l) {
  std::vector<uint8_t> &bytes = plan.layout.bytes;
  uint8_t *area = bytes.data() + area_offset;
  uint8_t *r = area + l.record;
  memcpy(r + Modinfo_record::magic.offset, modinfo_record_magic, Modinfo_record::magic.width);
  Le::store(r, Modinfo_record::flags, static_cast<uint64_t>(m.kind));
  Le::store(r, Modinfo_record::start_offset, l.payload - l.record);
  Le::store(r, Modinfo_record::size, static_cast<uint32_t>(l.size));
  Le::store(r, Modinfo_record::size_uncompressed,
            static_cast<uint32_t>(m.packed ? m.packed->size : l.size));
  Le::store(r, Modinfo_record::name_offset, l.name - l.record);
  Le::store(r, Modinfo_record::cmdline_offset, l.cmdline - l.record);
  Le::store(r, Modinfo_record::md5_compressed_offset, l.md5_compressed - l.record);
  Le::store(r, Modinfo_record::md5_offset, l.md5 - l.record);
  Le::store(r, Modinfo_record::attributes_offset,
            l.attribute_block_size ? l.attributes - l.record : 0);
  if (l.attribute_block_size)
    put_module_attribute_block(area + l.attributes, m);
  put_string(bytes, area_offset + l.name, m.name);
  put_string(bytes, area_offset + l.cmdline, m.cmdline);
  // A plain module's compressed form is empty; a compressed one's MD5
  // string is that of the unpacked bytes, known before it is written.
  const uint64_t payload = area_offset + l.payload;
  if (m.packed) {
    put_string(bytes, area_offset + l.md5, m.packed->md5);
    plan.payloads.push_back({index, payload, l.size, area_offset + l.md5_compressed});
  } else {
    put_string(bytes, area_offset + l.md5_compressed, md5_of_empty_input);
    plan.payloads.push_back({index, payload, l.size, area_offset + l.md5});
  }
}

// The template with the area's head appended: the image attribute block,
// the module information header, the records, blocks and strings.
void write_head(Image_plan &plan, const Template_place &t, const Area_layout &a,
                const Build_request &request) {
  std::vector<uint8_t> &bytes = plan.layout.bytes;
  bytes.resize(t.area_offset + a.head_end, 0);
  uint8_t *area = bytes.data() + t.area_offset;
  memcpy(area, a.image_attributes.data(), a.image_attributes.size());
  uint8_t *h = area + a.header;
  memcpy(h + Modinfo_header::magic.offset, modinfo_header_magic, Modinfo_header::magic.width);
  Le::store(h, Modinfo_header::module_count, a.modules.size());
  Le::store(h, Modinfo_header::cmdline_offset, a.loader_cmdline - a.header);
  Le::store(h, Modinfo_header::first_record_offset, Modinfo_header::size);
  put_string(bytes, t.area_offset + a.loader_cmdline, request.loader_cmdline);
  for (size_t i = 0; i < a.modules.size(); ++i)
    write_module(plan, t.area_offset, i, request.modules[i], a.modules[i]);
}

void fill_info_block(uint8_t *ib, const Template_place &t, const Area_layout &a) {
  Le::store(ib, Image_info::word_32, word_32_value);
  Le::store(ib, Image_info::processed_mark, processed_mark_value);
  Le::store(ib, Image_info::word_40, word_40_value);
  Le::store(ib, Image_info::link_base, 0);
  Le::store(ib, Image_info::loader_end, t.loader_end);
  Le::store(ib, Image_info::module_area, t.area);
  Le::store(ib, Image_info::optional_addr, 0);
  Le::store(ib, Image_info::module_header_addr, t.area + a.header);
  Le::store(ib, Image_info::attributes_addr, t.area);
}

// The area's own section, and where everything ended up.
void finish_layout(Image_plan &plan, const Template_place &t, const Area_layout &a) {
  Built_image &out = plan.layout;
  out.module_area_size = a.size;
  plan.file_size = add_section(out.bytes, module_area_section, t.area, t.area_offset, a.size);
  if (out.bytes.size() > plan.file_size)
    out.bytes.resize(plan.file_size);
  plan.checksum = t.pe.checksum != 0;
  plan.checksum_offset = t.pe.checksum_offset();
  out.info_address = t.info.address;
  out.module_area_address = t.area;
  out.header_address = t.area + a.header;
  out.module_area_offset = t.area_offset;
}

// The module's bytes in their place in the whole image, and their MD5.

}  // namespace

namespace {

// One module's name, size and attributes against the tool's rules.
void check_module(const Module_input &m, size_t i, std::vector<std::string> *warnings) {
  if (m.name.empty())
    throw Error(describe(m, i) + ": empty module name");
  if (std::any_of(m.name.begin(), m.name.end(), [](char c) { return rt::isspace(c); }))
    throw Error(describe(m, i) +
                ": the file name has white space, but the loader takes the first word of the "
                "command line as the module's name; rename the file");
  if ((m.name + m.cmdline).find('\0') != std::string::npos)
    throw Error(describe(m, i) +
                ": a NUL byte in the command line; the loader keeps it as a "
                "NUL-terminated string");
  if (module_size(m) == 0)
    throw Error(describe(m, i) + ": empty file; modules must not have zero size");
  if (std::optional<std::string_view> twice = m.attributes.repeated_key())
    throw Error(describe(m, i) + ": attribute '" + escaped(*twice, 200) + "' given twice");
  for (const Attribute_view &attr : m.attributes) {
    if (attr.key.empty())
      throw Error(describe(m, i) + ": attribute with an empty key");
    if (attr.key == compress_key)
      parse_compression(std::string(attr.value), describe(m, i) + ": compress");
    if (attr.key == nodes_key) {
      std::string problem = nodes_value_problem(attr.value);
      if (!problem.empty())
        throw Error(describe(m, i) + ": nodes=" + escaped(attr.value) + ": " + problem);
      if (warnings)
        for (const std::string &w : nodes_value_warnings(attr.value))
          warnings->push_back(describe(m, i) + ": nodes=" + escaped(attr.value) + ": " + w);
    }
  }
}

// Kernels first, everything else in the order given; "--compress" given to
// every module without a "compress" attribute of its own.
Build_request in_image_order(Build_request request) {
  std::vector<Module_input> modules = std::move(request.modules);
  Build_request ordered = std::move(request);
  ordered.modules.clear();
  for (Module_input &m : modules)
    if (m.kind == Module_kind::Kernel)
      ordered.modules.push_back(std::move(m));
  for (Module_input &m : modules)
    if (m.kind != Module_kind::Kernel)
      ordered.modules.push_back(std::move(m));
  if (!ordered.compress.empty())
    for (Module_input &m : ordered.modules)
      if (!m.attributes.find(compress_key))
        m.attributes.push_back({compress_key, ordered.compress});
  return ordered;
}

void check_elf_modules(const Build_request &ordered) {
  for (size_t i = 0; i < ordered.modules.size(); ++i) {
    const Module_input &m = ordered.modules[i];
    if (!is_elf_role(m.kind))
      continue;
    std::string problem = at_origin(m, [&] { return elf_problem(m); });
    if (!problem.empty())
      at_origin(m, [&] {
        throw Error(describe(m, i) + ": " + problem + "; a " + kind_name(m.kind) +
                    " must be an ELF64 AArch64 executable");
      });
  }
}

}  // namespace

Build_request checked_request(Build_request request, std::vector<std::string> *warnings) {
  const auto &modules = request.modules;
  if (modules.empty())
    throw Error("no modules given");
  if (modules.size() > max_image_modules)
    throw Error(std::to_string(modules.size()) + " modules given; the loader accepts at most " +
                std::to_string(max_image_modules) + " (its module information block has " +
                std::to_string(max_mbi_entries) + " entries, one kept for the device tree)");
  for (size_t i = 0; i < modules.size(); ++i)
    at_origin(modules[i], [&] { check_module(modules[i], i, warnings); });
  if (std::none_of(modules.begin(), modules.end(),
                   [](const Module_input &m) { return m.kind == Module_kind::Kernel; }))
    throw Error("no kernel module given");
  if (request.loader_cmdline.find('\0') != std::string::npos)
    throw Error("loader command line contains a NUL byte");
  if (!request.compress.empty())
    parse_compression(request.compress, "--compress");
  Build_request ordered = in_image_order(std::move(request));
  check_elf_modules(ordered);
  return ordered;
}

// Writes the digits and their NUL into a slot in the head. This works before the payload's bytes
// are in the image, because md5_offset always lies below head_end.
void put_md5(Image_plan &plan, const Payload_place &place, const std::string &md5) {
  memcpy(plan.layout.bytes.data() + place.md5_offset, md5.c_str(), md5_hex_length + 1);
}

Image_plan plan_image(const std::vector<uint8_t> &tmpl, const Build_request &request) {
  Image_plan plan;
  plan.layout.bytes = tmpl;
  const Template_place t = check_template(plan.layout.bytes);
  const Area_layout area = lay_out_area(request);
  if (t.area + area.size > 0xffffffffull)
    throw Error("image: larger than a PE32+ image can describe (4 GiB)");
  write_head(plan, t, area, request);
  fill_info_block(plan.layout.bytes.data() + t.info.offset, t, area);
  finish_layout(plan, t, area);
  return plan;
}

}  // namespace bootimage
