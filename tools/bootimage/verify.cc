#include "bootimage/verify.h"

#include <stdio.h>

#include "boot_image_format.h"
#include "bootimage/elf_check.h"
#include "bootimage/error.h"
#include "bootimage/image_reader.h"
#include "bootimage/image_writer.h"
#include "bootimage/md5.h"
#include "bootimage/signature_layout.h"

namespace bootimage {

using namespace Boot_image;

namespace {

std::string hex(uint64_t v) {
  char b[24];
  snprintf(b, sizeof b, "0x%llx", static_cast<unsigned long long>(v));
  return b;
}

void check_pe(const Image_contents &c, const std::vector<uint8_t> &bytes,
              std::vector<std::string> &problems) {
  const Pe_image &pe = c.pe;
  for (const Pe_section &s : pe.sections) {
    if (s.raw_size % pe.file_alignment)
      problems.push_back("PE section '" + s.name + "': raw size " + hex(s.raw_size) +
                         " is not a multiple of the file alignment " + hex(pe.file_alignment));
    if (s.virtual_end() > pe.size_of_image)
      problems.push_back("PE section '" + s.name + "' ends at " + hex(s.virtual_end()) +
                         ", beyond SizeOfImage " + hex(pe.size_of_image));
  }
  for (uint32_t i = 0; i < pe.number_of_rva_and_sizes; ++i)
    if (i != certificate_table_directory &&  // a signature's place, checked on its own
        le64(bytes.data() + pe.data_directories() + 8 * i) != 0)
      problems.push_back("PE data directory " + std::to_string(i) +
                         " is not empty (the loader relocates itself and has no imports)");
}

void check_info(const Image_contents &c, std::vector<std::string> &problems) {
  if (c.processed_mark != processed_mark_value)
    problems.push_back("info block: processed mark " + std::to_string(c.processed_mark) +
                       ", expected " + std::to_string(processed_mark_value));
  if (c.word_32 != word_32_value || c.word_40 != word_40_value)
    problems.push_back("info block: words at 32 and 40 are " + std::to_string(c.word_32) + " and " +
                       std::to_string(c.word_40) + ", expected 0 and 3");
  if (c.link_base != 0)
    problems.push_back("info block: link base " + hex(c.link_base) + ", expected 0");
  if (c.optional_addr != 0)
    problems.push_back("info block: optional address " + hex(c.optional_addr) + ", expected 0");
  if (c.loader_end == 0 || c.loader_end > c.module_area)
    problems.push_back("info block: loader end " + hex(c.loader_end) +
                       " must be non-zero and not above the module area " + hex(c.module_area));
  if (c.module_area == 0 || c.module_area % page_size)
    problems.push_back("info block: module area " + hex(c.module_area) +
                       " must be non-zero and page-aligned");
  if (c.attributes_addr != c.module_area)
    problems.push_back("info block: image attributes at " + hex(c.attributes_addr) +
                       ", expected the start of the module area");
  if (c.module_header_addr < c.module_area || c.module_header_addr % 8)
    problems.push_back("info block: module header " + hex(c.module_header_addr) +
                       " must be 8-byte aligned and inside the module area");
  if (c.info_address >= c.loader_end)
    problems.push_back("info block lies outside the loader's own data");
  uint64_t area_end = c.pe.last_section().virtual_end();
  for (const Image_module &m : c.modules)
    if (uint64_t(m.start_address) + m.size > area_end)
      problems.push_back("module " + std::to_string(m.index) +
                         ": data beyond the last PE section; the firmware would not load it");
}

void check_modules(const Image_contents &c, std::vector<std::string> &problems) {
  if (c.module_count >> 32)
    problems.push_back("header: module count " + hex(c.module_count) + " does not fit 32 bits");
  if (c.modules.empty())
    problems.push_back("header: no modules");
  if (c.modules.size() > max_image_modules)
    problems.push_back("header: " + std::to_string(c.modules.size()) +
                       " modules; the loader accepts at most " + std::to_string(max_image_modules));

  uint64_t previous_end = 0;
  bool kernel_seen = false;
  for (const Image_module &m : c.modules) {
    std::string what = "module " + std::to_string(m.index) + " '" + m.name + "'";
    if (m.flags & ~kind_mask)
      problems.push_back(what + ": flags " + hex(m.flags) + " set bits above the kind");
    if ((m.flags & kind_mask) > uint64_t(Module_kind::Roottask))
      problems.push_back(what + ": unknown kind " + std::to_string(m.flags & kind_mask));
    if (m.kind == Module_kind::Kernel)
      kernel_seen = true;
    else if ((m.kind == Module_kind::Zorbin || m.kind == Module_kind::Roottask) && !kernel_seen)
      problems.push_back(what + ": a " + kind_name(m.kind) +
                         " record comes before the first kernel record");
    if (m.size == 0) {
      problems.push_back(what + ": size 0");
      continue;
    }
    if (m.size_uncompressed != m.size)
      problems.push_back(what + ": uncompressed size " + std::to_string(m.size_uncompressed) +
                         " differs from size " + std::to_string(m.size) +
                         " (the loader does not decompress)");
    if (m.md5_compressed != md5_of_empty_input)
      problems.push_back(what + ": compressed-data MD5 " + m.md5_compressed +
                         " is not the MD5 of empty input");
    std::string md5 = md5_hex(m.data, m.size);
    if (m.md5 != md5)
      problems.push_back(what + ": MD5 mismatch: recorded " + m.md5 + ", data has " + md5);
    if (m.start_address % page_size)
      problems.push_back(what + ": data at " + hex(m.start_address) + " is not page-aligned");
    if (m.start_address < previous_end)
      problems.push_back(what + ": data at " + hex(m.start_address) +
                         " overlaps or precedes the module before it");
    previous_end = m.start_address + m.size;
    if (m.kind == Module_kind::Kernel || m.kind == Module_kind::Zorbin ||
        m.kind == Module_kind::Roottask) {
      std::string problem = elf_executable_problem(m.data, m.size);
      if (!problem.empty())
        problems.push_back(what + ": " + problem);
    }
    for (const Attribute &a : m.attributes)
      if (a.key == nodes_key) {
        std::string problem = nodes_value_problem(a.value);
        if (!problem.empty())
          problems.push_back(what + ": nodes=" + a.value + ": " + problem);
        break;
      }
  }
  if (!kernel_seen)
    problems.push_back("no kernel module");
}

// Strings and module attribute blocks must lie in what the loader reserves
// as ".modinfo" (the header up to four bytes before the end of the highest
// string), and the payloads behind it: the loader reads attributes again
// after the modules have moved.
void check_modinfo_range(const Image_contents &c, std::vector<std::string> &problems) {
  const uint64_t header = c.module_header_addr;
  uint64_t modinfo_end = c.loader_cmdline_end;
  for (const Image_module &m : c.modules)
    if (m.strings_end > modinfo_end)
      modinfo_end = m.strings_end;
  const uint64_t reserved_last = modinfo_end - 4;
  if (c.loader_cmdline_end - c.loader_cmdline.size() - 1 < header)
    problems.push_back("loader command line lies before the module information header");
  for (const Image_module &m : c.modules) {
    std::string what = "module " + std::to_string(m.index) + " '" + m.name + "'";
    if (m.record_address < header ||
        m.record_address + Modinfo_record::record_size - 1 > reserved_last)
      problems.push_back(what + ": record outside the module information range");
    if (m.has_attributes && (m.attributes_address < header || m.attributes_end - 1 > reserved_last))
      problems.push_back(what + ": attribute block at " + hex(m.attributes_address) +
                         " lies outside the module information range the loader reserves");
    if (m.size && m.start_address < modinfo_end)
      problems.push_back(what + ": data at " + hex(m.start_address) +
                         " overlaps the module information");
  }
}

}  // namespace

std::vector<std::string> verify_image(const std::vector<uint8_t> &bytes) {
  std::vector<std::string> problems;
  Image_contents c;
  try {
    c = read_image(bytes);
  } catch (const Error &e) {
    problems.push_back(e.what());
    return problems;
  }
  check_pe(c, bytes, problems);
  check_info(c, problems);
  check_modules(c, problems);
  check_modinfo_range(c, problems);
  for (std::string &p : read_signature_layout(bytes, c.pe).problems)
    problems.push_back(std::move(p));
  return problems;
}

}  // namespace bootimage
