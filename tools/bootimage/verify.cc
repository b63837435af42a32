/*
 * Runs parsed image contents through a series of checks and collects each finding as a line of
 * text, a problem or a warning. A finding does not end the run, so one pass can report several
 * independent faults. The checks go from the PE headers to the info block, the module header, the
 * records with their data, and last the byte ranges these structures occupy. Module digests are
 * computed first, because the record checks look them up by module index. Results of a simulated
 * boot can be appended to the same report, and the entry that takes raw bytes turns a thrown Error
 * into a single problem.
 */
#include "bootimage/verify.h"

#include "bootimage/board_sim/boot_command.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <optional>

#include "boot_modules/image_format.h"
#include "bootimage/elf_check.h"
#include "bootimage/error.h"
#include "bootimage/image_writer.h"
#include "bootimage/list_command.h"
#include "bootimage/md5.h"
#include "bootimage/module_compression.h"
#include "bootimage/module_digests.h"
#include "bootimage/nodes_value.h"
#include "bootimage/signature_layout.h"
#include "bootimage/text_escape.h"
#include "decompress.h"

namespace bootimage {

using namespace Boot_image;

namespace {

// Rounds up to a multiple of a, which need not be a power of two: 0x1234 with 0x200 gives 0x1400.
// An alignment of 0, which a damaged header can hold, returns v unchanged instead of dividing by
// zero.
uint64_t round_up(uint64_t v, uint64_t a) { return a ? (v + a - 1) / a * a : v; }

// Holds one verification. It keeps only a reference to the contents, so they must outlive it, and
// run() is meant to be called once: a second call would restart the problems but append the
// warnings again.
class Checker {
public:
  explicit Checker(const Image_contents &c) : c(c) {}

  Verify_report run() {
    // The reader's own findings come first. Later checks rely on this when they pass over
    // something unreadable without a message.
    report.problems = c.problems;
    // Must precede check_modules(), whose check_data_bytes() indexes this vector for each module
    // that has data.
    digests = digest_modules(c, {true, c.file_mapping});
    check_pe();
    check_info();
    check_header();
    check_modules();
    check_module_information_bytes();
    return report;
  }

private:
  void problem(const std::string &p) { report.problems.push_back(p); }
  void warning(const std::string &w) { report.warnings.push_back(w); }

  // ---- what the firmware reads --------------------------------------------
  void check_pe() {
    check_pe_headers();
    check_pe_sections();
    check_data_directories();
    check_signature_layout();
  }

  void check_pe_headers() {
    const Pe_image &pe = c.pe;
    if (pe.machine != Pe::machine_arm64)
      problem("PE: machine " + hex(pe.machine) + ", not AArch64 (0xaa64)");
    if (pe.subsystem != Pe::subsystem_efi_application)
      problem("PE: subsystem " + std::to_string(pe.subsystem) + ", not an EFI application (10)");
    if (!(pe.characteristics & Pe::file_executable_image) ||
        (pe.characteristics & Pe::file_relocs_stripped) || (pe.characteristics & Pe::file_dll))
      problem("PE: characteristics " + hex(pe.characteristics) +
              " (an executable image, relocatable, not a DLL expected)");
    // The position of the entry one past the last directory is where the optional header has to
    // end. In PE32+ the directories start at byte 112 and take 8 bytes each, so 6 of them need a
    // size of 160 (0xa0).
    uint64_t directories_end = pe.data_directory(pe.number_of_rva_and_sizes) - pe.optional_header;
    if (pe.optional_header_size != directories_end)
      problem("PE: optional header of " + std::to_string(pe.optional_header_size) +
              " bytes does not end with its " + std::to_string(pe.number_of_rva_and_sizes) +
              " data directories");
    if (pe.number_of_rva_and_sizes > Pe::max_data_directories)
      problem("PE: " + std::to_string(pe.number_of_rva_and_sizes) +
              " data directories; at most 16 exist");
    if (pe.image_base != 0)
      problem("PE: image base " + hex(pe.image_base) + ", expected 0 (the loader is linked at 0)");
    if (pe.section_alignment != Page::size)
      problem("PE: section alignment " + hex(pe.section_alignment) + ", expected 0x1000");
    if (pe.file_alignment < 0x200 || pe.file_alignment > 0x10000)
      problem("PE: file alignment " + hex(pe.file_alignment) + " outside 0x200 to 0x10000");
    // End of the section headers, which directly follow the optional header. With that header at
    // 0x58, a size of 0xa0 and two section headers of 40 bytes, this is 0x148.
    uint64_t table_end = pe.optional_header + pe.optional_header_size +
                         Pe::Section_header::size * pe.sections.size();
    if (pe.size_of_headers < table_end || pe.size_of_headers % pe.file_alignment)
      problem("PE: SizeOfHeaders " + hex(pe.size_of_headers) + " must cover the section table (" +
              hex(table_end) + ") and be a multiple of the file alignment");
  }

  void check_pe_sections() {
    const Pe_image &pe = c.pe;
    // No section may start in the pages the headers occupy, so the first lower bound is the header
    // size rounded up to the section alignment.
    uint64_t previous_end = round_up(pe.size_of_headers, pe.section_alignment);
    uint64_t image_end = 0, file_end = pe.size_of_headers;
    bool entry_in_code = false;
    for (const Pe_section &s : pe.sections) {
      std::string what = "PE section '" + escaped(s.name) + "'";
      if (s.virtual_address % pe.section_alignment || s.virtual_address < previous_end)
        problem(what + " at " + hex(s.virtual_address) +
                " is not aligned or overlaps what comes before it");
      // The next section has to start at or after the aligned end: a section ending at 0x1234 with
      // alignment 0x1000 puts the bound at 0x2000.
      previous_end = round_up(s.virtual_end(), pe.section_alignment);
      image_end = std::max(image_end, s.virtual_end());
      // This call needs file_end as the earlier sections left it, since the module area's section
      // is expected right behind them. Updating file_end first would count the section's own data.
      check_section_file_data(s, what, file_end);
      file_end = std::max<uint64_t>(file_end, uint64_t(s.raw_offset) + s.raw_size);
      // A section without file data takes no room in the file, so its offset is not held against
      // the headers.
      if (s.raw_offset < pe.size_of_headers && s.raw_size)
        problem(what + ": file data at " + hex(s.raw_offset) + " overlaps the headers");
      if (s.characteristics != Pe_image::code_section &&
          s.characteristics != Pe_image::data_section)
        problem(what + ": characteristics " + hex(s.characteristics) + " are neither code (" +
                hex(Pe_image::code_section) + ") nor data (" + hex(Pe_image::data_section) + ")");
      // The start-up code comes first in the loader's code.
      if (s.characteristics == Pe_image::code_section && pe.entry_point == s.virtual_address)
        entry_in_code = true;
    }
    if (!entry_in_code)
      problem("PE: entry point " + hex(pe.entry_point) + " is not the start of the code");
    // image_end is the highest end of all sections and is rounded only here, so the message can
    // show the exact end.
    if (pe.size_of_image != round_up(image_end, pe.section_alignment))
      problem("PE: SizeOfImage " + hex(pe.size_of_image) + ", but the sections end at " +
              hex(image_end));
    const Pe_section &last = pe.last_section();
    if (!(last.characteristics & Pe::scn_mem_write))
      problem("PE: the last section '" + escaped(last.name) + "' is not the loader's data");
  }

  // The gnu-efi layout: file offsets equal addresses, and the file data is
  // the section rounded up to the file alignment, or for the loader's data
  // its initialised part, the zero-initialised rest left to the firmware.
  // The module area's own section follows the loader's file data.
  void check_section_file_data(const Pe_section &s, const std::string &what, uint64_t file_end) {
    const Pe_image &pe = c.pe;
    // File size of a section stored in full: 0x1234 bytes with a file alignment of 0x200 give
    // 0x1400.
    const uint64_t whole = round_up(s.virtual_size, pe.file_alignment);
    // A module area of 0 means no area section, otherwise a section at address 0 would be taken
    // for it.
    const bool area_section = c.module_area && s.virtual_address == c.module_area;
    const uint64_t offset =
        area_section ? round_up(file_end, pe.file_alignment) : s.virtual_address;
    // Accepts a data section cut short in the file, provided the stored part is a multiple of the
    // file alignment: 0x800 stored of 0x1400 passes, 0x900 does not with alignment 0x200. The
    // module area's section is excluded and must be stored whole.
    const bool data_start = s.characteristics == Pe_image::data_section && !area_section &&
                            s.raw_size < whole && s.raw_size % pe.file_alignment == 0;
    if (s.raw_offset != offset || (s.raw_size != whole && !data_start))
      problem(what + ": file data at " + hex(s.raw_offset) + ", " + hex(s.raw_size) +
              " bytes, for " + hex(s.virtual_size) + " bytes at " + hex(s.virtual_address) +
              " (expected at " + hex(offset) +
              (area_section ? ", behind the loader's file data" : "") +
              ", rounded up to the file alignment " + hex(pe.file_alignment) +
              (area_section ? ")" : ", or a data section's start)"));
  }

  void check_data_directories() {
    const Pe_image &pe = c.pe;
    // The count comes from the image and may exceed the format's maximum, which check_pe_headers()
    // reports. The second bound keeps this loop from reading entries that do not exist.
    for (uint32_t i = 0; i < pe.number_of_rva_and_sizes && i < Pe::max_data_directories; ++i) {
      const uint8_t *d = c.file + pe.data_directory(i);
      if (i != Pe::certificate_directory && (Le::load(d, Pe::Data_directory::virtual_address) ||
                                             Le::load(d, Pe::Data_directory::size)))
        problem("PE: data directory " + std::to_string(i) +
                " is not empty (the loader relocates itself and has no imports)");
    }
  }

  void check_signature_layout() {
    // The checksum and the certificate table as a signature needs them
    // (what the signature says is the signature check's business); only a
    // certificate table may follow the section data, right behind it.
    Signature_layout signature = read_signature_layout(c.file, c.file_size, c.pe);
    for (const std::string &p : signature.problems)
      problem(p);
    // End of the range behind the sections that has to be empty. Unsigned images are measured up
    // to the end of the file.
    uint64_t behind_end = c.file_size;
    // The table starts on an 8-byte boundary, so up to 7 bytes of padding before it are allowed.
    // With sections ending at 0x2004 and the table at 0x2008, behind_end becomes 0x2004 and
    // nothing is reported.
    if (signature.is_signed() && signature.table_offset == round_up(signature.sections_end, 8))
      behind_end = signature.sections_end;
    else if (signature.is_signed() && signature.table_offset > signature.sections_end)
      behind_end = std::min<uint64_t>(signature.table_offset, c.file_size);
    if (signature.sections_end < behind_end)
      problem("PE: " + std::to_string(behind_end - signature.sections_end) +
              " bytes behind the sections belong to nothing");
  }

  // ---- the info block ------------------------------------------------------
  void check_info() {
    if (c.processed_mark != processed_mark_value)
      problem("info block: processed mark " + std::to_string(c.processed_mark) + ", expected " +
              std::to_string(processed_mark_value));
    if (c.word_32 != word_32_value || c.word_40 != word_40_value)
      problem("info block: words at 32 and 40 are " + std::to_string(c.word_32) + " and " +
              std::to_string(c.word_40) + ", expected 0 and 3");
    if (c.link_base != 0)
      problem("info block: link base " + hex(c.link_base) + ", expected 0");
    if (c.optional_addr != 0)
      problem("info block: optional address " + hex(c.optional_addr) + ", expected 0");
    // Ties three addresses together: the info block ends before the loader end, and the module
    // area starts at that end rounded up to a page. A loader end of 0x5123 requires a module area
    // at 0x6000.
    if (c.loader_end <= c.info_address + Image_info::size ||
        c.module_area != Page::round_up(c.loader_end))
      problem("info block: loader end " + hex(c.loader_end) +
              " must lie behind the info block, and the module area " + hex(c.module_area) +
              " begin on the first page boundary after it");
    // Zero passes the remainder test, so it is asked for separately.
    if (c.module_area == 0 || c.module_area % Page::size)
      problem("info block: module area " + hex(c.module_area) +
              " must be non-zero and page-aligned");
    if (c.attributes_addr != c.module_area)
      problem("info block: image attributes at " + hex(c.attributes_addr) +
              ", expected the start of the module area");
    if (c.module_header_addr < c.module_area || c.module_header_addr % 8)
      problem("info block: module header " + hex(c.module_header_addr) +
              " must be 8-byte aligned and inside the module area");
    const Pe_section &last = c.pe.last_section();
    if (c.module_area < last.virtual_address || c.loader_end > c.module_area)
      problem("info block: the module area is not in the loader's last section");
    // With the module area in a section of its own, the loader's sections
    // are those below it, zero-initialised data included, and the loader
    // end is theirs (the loader reserves up to it).
    uint64_t sections_end = 0;
    for (const Pe_section &s : c.pe.sections)
      if (s.virtual_address < c.module_area)
        sections_end = std::max(sections_end, s.virtual_end());
    // Applies only when the last section starts at the module area. When the area lies inside the
    // loader's last section instead, that section's end includes the modules and says nothing
    // about the loader end.
    if (last.virtual_address == c.module_area && c.loader_end != sections_end)
      problem("info block: loader end " + hex(c.loader_end) +
              ", but the loader's sections end at " + hex(sections_end));
  }

  // ---- the module information header ---------------------------------------
  void check_header() {
    if (memcmp(c.header + Modinfo_header::magic.offset, modinfo_header_magic,
               Modinfo_header::magic.width) != 0)
      problem("header: magic is not \"" + std::string(modinfo_header_magic) + "\"");
    // The field is 64 bits wide; a bit set in its upper half means a count of 2^32 or more.
    if (c.module_count >> 32)
      problem("header: module count " + hex(c.module_count) + " does not fit 32 bits");
    if (c.first_record_offset != Modinfo_header::size)
      problem("header: records at offset " + hex(c.first_record_offset) +
              ", expected right behind the header (56)");
    if (c.modules.empty())
      problem("header: no modules");
    if (c.modules.size() > max_image_modules)
      problem("header: " + std::to_string(c.modules.size()) +
              " modules; the loader accepts at most " + std::to_string(max_image_modules) +
              " beside the device tree");
  }

  // ---- every record ----------------------------------------------------------
  // Which kinds the records so far hold: for their order and for node 0.
  struct Roles {
    // One Roles lasts for a whole pass over the records. Its flags only go from false to true, so
    // they tell what has appeared up to the current record, and after the loop what appeared at
    // all.
    bool kernel_seen = false, other_seen = false, kernel_for_node_0 = false;
    bool zorbin_for_node_0 = false, roottask_for_node_0 = false;
  };

  // Walks the records in table order, which matters: roles and previous_end carry what the earlier
  // records established. Whether a kind is missing can be decided only after the loop. A missing
  // kernel is a problem, the other two programs only give warnings.
  void check_modules() {
    Roles roles;
    uint64_t previous_end = 0;
    for (const Image_module &m : c.modules) {
      std::string what = module_label(m);
      check_record(m, what, roles);
      check_strings(m, what);
      check_attributes(m, what);
      check_data(m, what, previous_end);
    }
    if (!roles.kernel_seen)
      problem("no kernel module");
    else if (!roles.kernel_for_node_0)
      problem("no kernel module serves node 0 (\"No kernel module available\")");
    // The loader starts the kernel without them, with a warning.
    if (!roles.zorbin_for_node_0)
      warning("no zorbin module serves node 0: the loader warns that setup might not boot");
    if (!roles.roottask_for_node_0)
      warning("no roottask module serves node 0: the loader warns that setup might not boot");
  }

  static bool is_program(const Image_module &m) {
    return m.kind == Module_kind::Kernel || m.kind == Module_kind::Zorbin ||
           m.kind == Module_kind::Roottask;
  }

  void check_record(const Image_module &m, const std::string &what, Roles &roles) {
    if (memcmp(m.record + Modinfo_record::magic.offset, modinfo_record_magic,
               Modinfo_record::magic.width) != 0)
      problem(what + ": record magic is not \"" + std::string(modinfo_record_magic) + "\"");
    // The kind occupies the low bits under kind_mask. Bits above it are reported here, and the
    // next test looks at the kind alone, so one record can get both messages.
    if (m.flags & ~kind_mask)
      problem(what + ": flags " + hex(m.flags) + " set bits above the kind");
    if ((m.flags & kind_mask) > uint64_t(Module_kind::Roottask))
      problem(what + ": unknown kind " + std::to_string(m.flags & kind_mask));
    // A module without a nodes attribute serves every node, so it counts for node 0.
    bool serves_node_0 = !m.attributes.has_nodes || nodes_value_serves(m.attributes.nodes, 0);
    if (m.kind == Module_kind::Kernel) {
      // Together with the else branch this enforces kernels first. In the order kernel, zorbin,
      // kernel the third record is reported, because the second set other_seen.
      if (roles.other_seen)
        problem(what + ": a kernel record behind other records (kernel records come first)");
      roles.kernel_seen = true;
      roles.kernel_for_node_0 |= serves_node_0;
    } else {
      roles.other_seen = true;
      // A program before the first kernel is reported at once. Another kind in that place is not,
      // but it sets other_seen, so the kernel that follows it is reported.
      if (is_program(m) && !roles.kernel_seen)
        problem(what + ": a " + kind_name(m.kind) + " record comes before the first kernel record");
    }
    if (m.kind == Module_kind::Zorbin)
      roles.zorbin_for_node_0 |= serves_node_0;
    if (m.kind == Module_kind::Roottask)
      roles.roottask_for_node_0 |= serves_node_0;
  }

  // The module's sizes and place, then its bytes.
  void check_data(const Image_module &m, const std::string &what, uint64_t &previous_end) {
    // Returning here leaves previous_end as it was, so the next module is compared with the last
    // one that holds data.
    if (m.size == 0) {
      problem(what + ": size 0; the loader refuses empty modules");
      return;
    }
    if (!m.compressed && m.size_uncompressed != m.size)
      problem(what + ": uncompressed size " + std::to_string(m.size_uncompressed) +
              " differs from size " + std::to_string(m.size) + " (it is not stored compressed)");
    if (m.compressed && m.size_uncompressed == 0)
      problem(what + ": compressed, but its uncompressed size is 0");
    if (m.start_address % Page::size)
      problem(what + ": data at " + hex(m.start_address) + " is not page-aligned");
    // Payload addresses must ascend in record order. After a module at 0x10000 with 0x1800 bytes,
    // the next may not start below 0x11800, and the page alignment test above moves that to
    // 0x12000 for 0x1000-byte pages.
    if (m.start_address < previous_end)
      problem(what + ": data at " + hex(m.start_address) +
              " overlaps or precedes the module before it");
    previous_end = m.start_address + m.size;
    if (m.data)  // otherwise reported by the reader
      check_data_bytes(m, what);
  }

  // The MD5s, the unpacking as the loader does it, a program's ELF headers.
  void check_data_bytes(const Image_module &m, const std::string &what) {
    // Entries are found by the module's index, so digests must hold one for each module in that
    // numbering.
    const Module_digest &d = digests[m.index];
    std::string md5 = md5_warning(m, d.stored);
    if (!md5.empty())
      problem(md5);
    if (d.unpacked) {
      // Without a complete unpacking there is no plain data to judge, so the MD5 of the plain data
      // and the ELF headers are skipped rather than reported as further faults.
      if (d.status != Decompress_status::Ok) {
        problem(what + ": compressed data is corrupt (" + decompress_status_text(d.status) + "; " +
                compression_name(m.compression) + ", " + std::to_string(m.size) +
                " bytes stored, " + std::to_string(m.size_uncompressed) + " announced)");
        return;
      }
      std::string u = unpacked_md5_warning(m, d.plain);
      if (!u.empty())
        problem(u);
    }
    if (is_program(m)) {
      // For an unpacked module, m.data still holds the stored bytes, so the ELF findings made
      // during unpacking are used. Otherwise the stored bytes are the program and are examined
      // here.
      std::string elf = d.unpacked ? d.elf_problem : elf_loader_problem(m.data, m.size);
      std::string type = d.unpacked ? d.elf_type_warning : elf_type_warning(m.data, m.size);
      // The type is mentioned only when the headers have no problem of their own, which keeps it
      // to one line per program.
      if (!elf.empty())
        problem(what + ": " + elf);
      else if (!type.empty())
        warning(what + ": " + type + "; the loader does not check the type");
    }
  }

  void check_strings(const Image_module &m, const std::string &what) {
    // Both texts must be readable to be compared. The first word runs to the first space, or to
    // the end if there is none: "kernel -v" yields "kernel".
    if (m.name.readable && m.cmdline.readable) {
      std::string_view first = m.cmdline.text.substr(0, m.cmdline.text.find(' '));
      if (first != m.name.text)
        problem(what + ": command line '" + escaped(m.cmdline.text, 200) +
                "' does not begin with the module's name");
      // An empty name matches an empty first word, so the comparison above would let it pass.
      if (m.name.text.empty())
        problem(what + ": empty name");
    }
    // Requires the exact length and lowercase digits; uppercase hex is refused too.
    auto md5_form = [](std::string_view s) {
      return s.size() == md5_hex_length &&
             s.find_first_not_of("0123456789abcdef") == std::string_view::npos;
    };
    if (m.md5.readable && !md5_form(m.md5.text))
      problem(what + ": MD5 string '" + escaped(m.md5.text, 64) +
              "' is not 32 lowercase hex digits");
    if (m.compressed && m.md5_compressed.readable && !md5_form(m.md5_compressed.text))
      problem(what + ": compressed-data MD5 string '" + escaped(m.md5_compressed.text, 64) +
              "' is not 32 lowercase hex digits");
    // A module stored as it is has no compressed data, and the format marks this with the MD5 of
    // empty input instead of leaving the string out.
    if (!m.compressed && m.md5_compressed.readable && m.md5_compressed.text != md5_of_empty_input)
      problem(what + ": compressed-data MD5 '" + escaped(m.md5_compressed.text, 64) +
              "' is not the MD5 of empty input (the module is not stored compressed)");
  }

  void check_attributes(const Image_module &m, const std::string &what) {
    const Attribute_block &b = m.attributes;
    // The offset is relative to the module's own record, so 0 means the address equals the
    // record's. An absent block with any other offset is a pointer that leads nowhere.
    uint64_t offset = b.address - m.record_address;
    if (!b.present) {
      if (offset != 0)
        problem(what + ": attributes offset " + hex(offset) +
                " points at no attribute block (0 means none)");
      return;
    }
    if (!b.readable)
      return;  // reported by the reader
    if (b.records == 0)
      problem(what + ": empty attribute block (0 means none)");
    if (!b.warning.empty())
      warning(what + ": its attribute block's " + b.warning);
    // Any byte with bit 7 clear ends a block; the image writer stores 0.
    const uint8_t *end = c.memory.file_bytes(b.end - 1, 1);
    // b.end is exclusive, so the byte read is the block's last one. A null pointer means that it
    // has no file data, and the test is left out.
    if (end && *end != 0)
      problem(what + ": attribute block ends with the byte " + hex(*end) + " at " + hex(b.end - 1) +
              ", not 0");
    if (b.has_compress && !m.compressed)
      problem(what + ": compress=" + escaped(b.compress, 64) + ": the loader unpacks only " +
              compression_names());
    if (b.has_nodes) {
      std::string p = nodes_value_problem(b.nodes);
      if (!p.empty())
        problem(what + ": nodes=" + escaped(b.nodes, 64) + ": " + p);
      for (const std::string &w : nodes_value_warnings(b.nodes))
        warning(what + ": nodes=" + escaped(b.nodes, 64) + ": " + w);
    }
  }

  // ---- the bytes between the module area and the payloads ------------------
  // Every byte belongs to one structure or is zero padding, and structures
  // do not overlap each other or the payloads (two fields may share one
  // string). A pointer moved into the middle of something, or a block cut
  // short or grown, shows here.
  struct Piece {
    // Half-open range: end is the first address after the piece, so pieces that touch do not
    // overlap.
    uint64_t begin, end;
    std::string what;
  };

  // Sorts all pieces by address and sweeps over them once. covered is the address up to which
  // everything is accounted for; a piece that begins beyond it leaves a gap, which stray()
  // searches for non-zero bytes. Overlaps are judged against the piece that reaches furthest, not
  // just the previous one.
  void check_module_information_bytes() {
    // The highest value stands for "no payload yet" and lets the minimum work from the first
    // payload on.
    uint64_t first_payload = ~0ull;
    std::vector<Piece> pieces = module_information_pieces(&first_payload);
    // Of pieces with the same start the longer comes first, so a shorter one inside it is reported
    // as the overlapping piece.
    std::sort(pieces.begin(), pieces.end(), [](const Piece &a, const Piece &b) {
      return a.begin != b.begin ? a.begin < b.begin : a.end > b.end;
    });
    const uint64_t area_begin = c.module_area;
    // The padding rule ends at the lowest payload. If no module has data, it extends to the end of
    // the last section.
    const uint64_t area_end =
        first_payload == ~0ull ? c.pe.last_section().virtual_end() : first_payload;
    uint64_t covered = area_begin;
    const Piece *reaching = nullptr;  // the piece that reaches furthest so far
    for (const Piece &p : pieces) {
      // Identical ranges are let through, since two fields may point at one string. A partial
      // overlap is still reported, such as a string starting in the middle of another.
      if (reaching && p.begin < reaching->end &&
          !(p.begin == reaching->begin && p.end == reaching->end))
        problem(p.what + " at " + hex(p.begin) + " overlaps " + reaching->what);
      if (p.begin > covered && covered < area_end)
        stray(covered, std::min(p.begin, area_end));
      // A piece inside an earlier one must not replace reaching. With ranges 0 to 100, 10 to 20
      // and 50 to 60, the third still has to be compared with the first.
      if (p.end > covered) {
        covered = std::max(covered, p.end);
        reaching = &p;
      }
    }
    // The gap after the last piece has no following piece to reveal it, so it is examined here.
    if (covered < area_end)
      stray(covered, area_end);
  }

  // Every structure of the module information and every payload, with the
  // lowest payload address.
  std::vector<Piece> module_information_pieces(uint64_t *first_payload) {
    std::vector<Piece> pieces;
    auto add = [&](uint64_t begin, uint64_t end, const std::string &what) {
      pieces.push_back({begin, end, what});
    };
    if (c.image_attributes.readable)
      add(c.attributes_addr, c.image_attributes.end, "the image attribute block");
    add(c.module_header_addr, c.module_header_addr + Modinfo_header::size, "the header");
    // The table counts as one piece from the first record to the end of the last, so anything
    // pointing into it shows as an overlap.
    if (!c.modules.empty())
      add(c.modules.front().record_address,
          c.modules.back().record_address + Modinfo_record::record_size, "the record table");
    auto add_text = [&](const Image_text &t, const std::string &what) {
      if (!t.readable)
        return;
      if (t.address < c.module_header_addr)
        problem(what + " at " + hex(t.address) +
                " lies before the module information header; the loader refuses it");
      // A text without file data behind it is not added as a piece.
      if (c.memory.file_bytes(t.address, 1))
        add(t.address, t.end(), what);
    };
    add_text(c.loader_cmdline, "the loader command line");
    for (const Image_module &m : c.modules) {
      std::string what = module_label(m);
      const Image_text *texts[] = {&m.name, &m.cmdline, &m.md5_compressed, &m.md5};
      static const char *const names[] = {"name", "command line", "compressed-data MD5", "MD5"};
      for (unsigned i = 0; i < 4; ++i)
        add_text(*texts[i], what + "'s " + names[i]);
      if (m.attributes.present && m.attributes.readable)
        add(m.attributes.address, m.attributes.end, what + "'s attribute block");
      // An empty module has no bytes to place, and its start address must not lower the first
      // payload address.
      if (m.size) {
        *first_payload = std::min(*first_payload, m.start_address);
        add(m.start_address, m.start_address + m.size, what + "'s data");
      }
    }
    return pieces;
  }

  // Goes through the range in runs that are contiguous in the file, with room giving the length of
  // each. It reports just the first non-zero byte, so a long foreign block gives one message per
  // gap, and it stops where no file data backs the address.
  void stray(uint64_t begin, uint64_t end) {
    for (uint64_t a = begin; a < end;) {
      uint64_t room = 0;
      const uint8_t *p = c.memory.file_bytes(a, &room);
      if (!p)
        return;
      uint64_t n = std::min(room, end - a);
      for (uint64_t i = 0; i < n; ++i)
        if (p[i]) {
          problem("module information: byte " + hex(p[i]) + " at " + hex(a + i) +
                  " belongs to no header, record, string or attribute block");
          return;
        }
      a += n;
    }
  }

  // Borrowed from the caller and not copied.
  const Image_contents &c;
  Verify_report report;
  std::vector<Module_digest> digests;
};

}  // namespace

Verify_report verify(const Image_contents &image) { return Checker(image).run(); }

// Appends to a report that may already hold findings, with the board's name in front of each so
// that results of several boards stay apart.
void add_boot_findings(const board_sim::Board &board, const uint8_t *file, size_t size,
                       Verify_report &report) {
  using board_sim::Boot_result;
  Boot_result b = board_sim::boot_isolated(board, file, size);
  const std::string on = std::string("booted on ") + board.name + ": ";
  switch (b.verdict) {
  case Boot_result::Verdict::Started: break;
  // A loader that stops and one that does not come to an end both count as a failed boot. A board
  // run that could not be simulated proves nothing either way, so it becomes a warning.
  case Boot_result::Verdict::Stopped:
  case Boot_result::Verdict::Not_stopping:
    report.problems.push_back(on + "the loader would stop: " + escaped(b.reason, 400));
    break;
  case Boot_result::Verdict::Not_simulated:
    report.warnings.push_back(on + "not simulated: " + escaped(b.reason, 400));
    break;
  }
  // Warnings are passed on whatever the verdict was.
  for (const std::string &w : b.warnings)
    report.warnings.push_back(on + escaped(w, 400));
}

// Returns problems only; the warnings of the report are dropped. An Error thrown while reading or
// checking becomes the sole entry, so a caller sees a failure as a non-empty list.
std::vector<std::string> verify_image(const uint8_t *bytes, size_t size) {
  try {
    return verify(read_image(bytes, size)).problems;
  } catch (const Error &e) {
    return {e.what()};
  }
}

}  // namespace bootimage
