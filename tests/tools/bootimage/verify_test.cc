/*
 * Checks that verify reports damage to a boot image and stays silent on a sound one. Each test
 * builds an image in memory from the modules of sweep_request, and the damaging ones then change
 * it through Image_bytes, which takes link addresses, or through the plain byte vector, which
 * takes file offsets. The sweep flips single bits and uses the unchecked_fields table to tell
 * tolerated flips from missed ones. The other tests damage chosen fields and look for the expected
 * message, using record and payload to find a module's record and data.
 */
#include "bootimage/verify.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <string>

#include "boot_modules/image_format.h"
#include "bootimage/error.h"
#include "bootimage/image_reader.h"
#include "bootimage/image_writer.h"
#include "bootimage/module_compression.h"
#include "bootimage/pe_image.h"
#include "elf_format.h"
#include "fakes/bytes.h"
#include "fakes/image_in_memory.h"
#include "fakes/image_requests.h"
#include "fakes/synthetic_template.h"

using namespace bootimage;
using namespace Boot_image;
using namespace Fake;

namespace {

// Kernel, root pager, root task, and a data module with arguments and
// attributes.
Build_request sweep_request(bool blocks_before_header) {
  auto mods = boot_trio();
  // Added last, so it is module 3 behind the three programs. The cases below rely on that index,
  // and on this module having attributes and a nodes value.
  mods.push_back(module(Module_kind::Other, "config.txt", pattern(300, 9), "a b",
                        {{"nodes", "0-3:5"}, {"reloc", "y"}}));
  Build_request r = request(mods);
  r.attribute_blocks_before_header = blocks_before_header;
  return r;
}

// verify says something: a problem, a warning, or that it cannot read it.
bool noticed(const std::vector<uint8_t> &bytes) {
  try {
    Verify_report r = verify(read_image(bytes));
    return !r.problems.empty() || !r.warnings.empty();
  } catch (const Error &) {
    // Refusing to read the image counts as noticing the damage. Any other exception type passes
    // through and fails the test.
    return true;
  }
}

// The bytes verify deliberately does not check, and why.
struct Unchecked {
  std::string field;
  // Half-open: end is the first byte that is checked again.
  uint64_t begin, end;  // file offsets
  // A flip of bit b is tolerated only if bit b is set here.
  uint8_t bits;         // the bits of each byte that count as unchecked
  const char *why;
};

// Build the table from the undamaged image, since a flipped length or offset would move the
// bounds. Header entries are file offsets and module entries are link addresses; the sweep
// compares both with one link address, which works because the two agree for the headers.
std::vector<Unchecked> unchecked_fields(const Image_contents &c) {
  const Pe_image &pe = c.pe;
  using Pe::Coff_header;
  using Pe::Optional_header;
  const uint64_t coff = pe.pe_offset + Pe::pe_signature_size, opt = pe.optional_header;
  // Two entries cover only part of a byte. In the low byte of Characteristics, 0xfc leaves bits 0
  // and 1 checked (relocations stripped, executable). In the high byte, 0xdf leaves bit 5 checked,
  // which is 0x2000 of the whole field, the DLL flag.
  std::vector<Unchecked> u = {
      {"DOS header between e_magic and e_lfanew", Pe::Dos_header::e_magic.end(),
       Pe::Dos_header::e_lfanew.offset, 0xff,
       "the firmware reads only the magic and the PE header's offset"},
      {"COFF TimeDateStamp, PointerToSymbolTable, NumberOfSymbols",
       coff + Coff_header::time_date_stamp.offset, coff + Coff_header::number_of_symbols.end(),
       0xff, "no loader of EFI images reads them"},
      {"COFF Characteristics, low byte", coff + Coff_header::characteristics.offset,
       coff + Coff_header::characteristics.offset + 1, 0xfc,
       "only 'executable' and 'relocations stripped' matter"},
      {"COFF Characteristics, high byte", coff + Coff_header::characteristics.offset + 1,
       coff + Coff_header::characteristics.end(), 0xdf, "only 'DLL' matters"},
      {"linker version, SizeOfCode, SizeOfInitializedData, SizeOfUninitializedData",
       opt + Optional_header::magic.end(), opt + Optional_header::address_of_entry_point.offset,
       0xff, "sums for tools; the firmware loads by the section table"},
      {"BaseOfCode", opt + Optional_header::base_of_code.offset,
       opt + Optional_header::base_of_code.end(), 0xff, "not read by the firmware"},
      {"OS, image and subsystem versions, Win32VersionValue",
       opt + Optional_header::file_alignment.end(), opt + Optional_header::size_of_image.offset,
       0xff, "not read by the firmware"},
      {"DllCharacteristics, stack and heap sizes, LoaderFlags",
       opt + Optional_header::dll_characteristics.offset,
       opt + Optional_header::number_of_rva_and_sizes.offset, 0xff,
       "not read by the firmware the loader runs on"},
      {"image attribute block", c.attributes_addr, c.image_attributes.end, 0xff,
       "the loader does not read it; its texts are free"},
      {"loader command line", c.loader_cmdline.address,
       c.loader_cmdline.address + c.loader_cmdline.text.size(), 0xff,
       "free text: another text is another valid command line"},
  };
  for (const Pe_section &s : pe.sections) {
    using Pe::Section_header;
    u.push_back({"section '" + s.name + "' Name", s.header_offset + Section_header::name.offset,
                 s.header_offset + Section_header::name.end(), 0xff,
                 "the firmware loads by address, not by name"});
    // One range spans four adjacent fields, the pointers and counts for relocations and line
    // numbers. The section's Characteristics come right behind and stay checked.
    u.push_back({"section '" + s.name + "' relocation and line-number fields",
                 s.header_offset + Section_header::pointer_to_relocations.offset,
                 s.header_offset + Section_header::number_of_linenumbers.end(), 0xff,
                 "for object files only"});
  }
  for (const Image_module &m : c.modules) {
    // Skips the name and the one separator behind it, which both stay checked. For 'config.txt',
    // ten characters, the arguments start 11 bytes into the command line.
    uint64_t args = m.cmdline.address + m.name.text.size() + 1;
    // The byte before cmdline.end() stays checked. A command line that is only the name gives an
    // empty range here and gets no entry.
    if (args < m.cmdline.end() - 1)
      u.push_back({"module " + std::to_string(m.index) + " arguments", args, m.cmdline.end() - 1,
                   0xff, "free text after the name"});
    for (const Attribute_view &a : attribute_records(m.attributes)) {
      // The key is a view into the block's bytes, so its distance from the start of the block
      // gives its link address. The pointer first stands behind the magic, hence the step back by
      // the magic's length.
      uint64_t key = m.attributes.address + (reinterpret_cast<const uint8_t *>(a.key.data()) -
                                             (m.attributes.first - attribute_block_magic_length));
      // The value follows its key directly, so one range covers both. The tag and lengths in front
      // of the key stay checked.
      u.push_back({"module " + std::to_string(m.index) + " attribute key and value", key,
                   key + a.key.size() + a.value.size(), 0xff,
                   "free text (a nodes value that no longer parses is reported)"});
    }
  }
  return u;
}

// Flips every bit of the PE headers, the info block and the module
// information, and one bit in every 61st payload byte: verify notices every
// flip outside the fields above. (Places are link addresses; the headers'
// file offsets equal them.)
TEST(Verify, NoticesEveryBitFlipOutsideTheUncheckedFields) {
  for (bool before_header : {false, true}) {
    Built_image img = Fake::build_image(nullptr, sweep_request(before_header));
    // The untouched image must pass without a remark, or each flip would seem to be noticed and
    // the sweep would prove nothing.
    ASSERT_FALSE(noticed(img.bytes)) << verify_image(img.bytes)[0];
    Image_contents c = read_image(img.bytes);
    std::vector<Unchecked> table = unchecked_fields(c);
    // The section table ends behind its last header, so the sweep of the PE headers stops here.
    const uint64_t table_end = c.pe.sections.back().header_offset + Pe::Section_header::size;
    const uint64_t first_payload = c.modules.front().start_address;
    struct Range {
      uint64_t begin, end, step;
    };
    // The module information up to its last string; the zero padding
    // behind it and the payloads one byte in 61.
    uint64_t strings_end = c.loader_cmdline.end();
    // Taking the maximum keeps the bound right whichever string lies last, the loader command line
    // or a module's MD5.
    for (const Image_module &m : c.modules)
      strings_end = std::max(strings_end, m.md5.end());
    // The second range starts where the first ends, so the sweep runs on from the strings through
    // the padding to the first payload.
    std::vector<Range> ranges = {{c.module_area, strings_end, 1}, {strings_end, first_payload, 61}};
    if (!before_header) {  // the rest is the same in both layouts
      ranges.push_back({0, table_end, 1});
      ranges.push_back({c.info_offset, c.info_offset + Image_info::size, 1});
      for (const Image_module &m : c.modules)
        ranges.push_back({m.start_address, m.start_address + m.size, 61});
    }

    unsigned flips = 0, unchecked = 0, missed = 0;
    for (const Range &r : ranges)
      for (uint64_t at = r.begin; at < r.end; at += r.step)
        for (unsigned bit = 0; bit < 8; bit += r.step == 1 ? 1 : 8) {
          // In the sparse ranges the place picks the bit. 61 leaves 5 when divided by 8, so from a
          // place with bit 0 the next ones take 5, 2, 7, 4, 1, 6 and 3: eight places in a row
          // cover all eight bits.
          unsigned b = r.step == 1 ? bit : at % 8;
          ++flips;
          bool allowed = false;
          // An entry has to cover both the place and the bit. The shift binds tighter than &, so
          // this tests bit b of the mask.
          for (const Unchecked &f : table)
            allowed |= at >= f.begin && at < f.end && (f.bits >> b & 1);
          if (allowed) {
            ++unchecked;
            continue;
          }
          // Writes through to img.bytes, which noticed reads below, so no copy of the image is
          // made for each flip.
          Image_bytes bytes(img.bytes, img);
          bytes[at] ^= static_cast<uint8_t>(1u << b);
          bool seen = noticed(img.bytes);
          // The same XOR takes the flip back. Without it damage would pile up, and an earlier flip
          // would hide that a later one goes unnoticed.
          bytes[at] ^= static_cast<uint8_t>(1u << b);
          // missed counts all unnoticed flips, but only the first 20 are printed; the check after
          // the loops uses the full count.
          if (!seen && ++missed <= 20)
            ADD_FAILURE() << "flip of bit " << b << " at 0x" << std::hex << at
                          << " not noticed (blocks before the header: " << before_header << ")";
        }
    EXPECT_EQ(missed, 0u);
    // Free texts are most of the table; it must never grow over the rest.
    EXPECT_LT(unchecked * 2, flips) << unchecked << " of " << flips;
    printf("  %s: %u flips, %u in unchecked fields\n",
           before_header ? "attribute blocks before the header" : "usual layout", flips, unchecked);
  }
}

// Link address of module record i. The records stand directly behind the header at a fixed size,
// and i is not checked against the module count.
uint64_t record(const Built_image &img, unsigned i) {
  return img.header_address + Modinfo_header::size + Modinfo_record::record_size * i;
}
// Stores v in a field of the image's PE32+ optional header.
void optional_field(std::vector<uint8_t> &b, Le::Field f, uint64_t v) {
  // Parses the headers anew on each call to find the optional header, so whatever was changed
  // before must still parse.
  Le::store(&b[parse_pe(b, "x").optional_header], f, v);
}

// The programs compressed as the tool does it: the kernel and the root task
// with zstd, the root pager with lz4.
void zstd_and_lz4(Build_request &r) {
  // The attribute only names the algorithm; compress_modules does the work, so it runs after all
  // three are set. Module 3 gets no attribute here.
  for (unsigned i = 0; i < 3; ++i)
    r.modules[i].attributes.push_back({"compress", i == 1 ? "lz4" : "zstd"});
  compress_modules(r, nullptr);
}
// Link address of module i's data as stored, which is the compressed form if the module is
// compressed. Offsets in a record count from the record itself, hence the sum.
uint64_t payload(Image_bytes &b, const Built_image &img, unsigned i) {
  return record(img, i) + get(b, record(img, i), Modinfo_record::start_offset);
}

// A case acts at up to two points: input changes the request before the image is written, and
// spoil changes the finished image. A null message demands that no problem at all is reported,
// while a text has to appear somewhere among the problems.
TEST(Verify, ReportsWhatTheLoaderOrTheFirmwareWouldRefuse) {
  struct Case {
    const char *what;
    std::function<void(Build_request &)> input;
    std::function<void(Image_bytes &, const Built_image &)> spoil;
    const char *message;  // null: sound
  };
  // Takes any arguments, so it fits both input and spoil.
  auto nothing = [](auto &...) {};
  const Case cases[] = {
      {"attribute blocks before the header, as the loader accepts them",
       [](Build_request &r) { r.attribute_blocks_before_header = true; }, nothing, nullptr},
      {"attribute block outside the loaded image", nothing,
       [](auto &b, const Built_image &img) {
         // The field is relative to its record, so taking the record's address away puts the block
         // at exactly 0x100000, the address in the message.
         put(b, record(img, 3), Modinfo_record::attributes_offset, 0x100000 - record(img, 3));
       },
       "module 3 'config.txt': its attribute block at 0x100000 lies outside the loaded image"},
      {"attribute value running past the image", nothing,
       [](auto &b, const Built_image &img) {
         uint64_t block =
             record(img, 3) + get(b, record(img, 3), Modinfo_record::attributes_offset);
         // The first tag comes right behind the four magic bytes.
         b[block + 4] = attribute_tag(0, 3);
       },
       "its attribute block at"},
      {"reserved tag bits", nothing,
       [](auto &b, const Built_image &img) {
         uint64_t block =
             record(img, 3) + get(b, record(img, 3), Modinfo_record::attributes_offset);
         // Sets bit 4 and keeps the others, so a tag of 0x80 turns into the 0x90 of the message.
         b[block + 4] |= 0x10;
       },
       "has the tag 0x90 (bits 4 to 6 must be clear)"},
      {"name below the header", nothing,
       [](auto &b, const Built_image &img) {
         // The zero padding in front of the header: an empty name.
         put(b, record(img, 1), Modinfo_record::name_offset,
             0 - uint64_t(Modinfo_record::record_size + Modinfo_header::size + 8));
       },
       "lies before the module information header; the loader refuses it"},
      {"kernel segment outside the file", nothing,
       [](auto &b, const Built_image &img) {
         uint64_t kernel = record(img, 0) + get(b, record(img, 0), Modinfo_record::start_offset);
         // p_filesz of the one load segment
         Le::store(&b[kernel + Elf64::File_header::size], Elf64::Program_header::p_filesz,
                   0x100000);
       },
       "module 0 'test_kernel': the loader would refuse it: segment data outside the module"},
      {"more modules than the loader places", nothing,
       [](auto &b, const Built_image &img) {
         // Only the count changes and the image still holds four records, so the message has to
         // come from the count itself.
         put(b, img.header_address, Modinfo_header::module_count, 300);
       },
       "the header counts 300 modules; the loader places at most 256"},
      {"PE checksum wrong", nothing,
       [](auto &b, const Built_image &) {
         optional_field(b.file, Pe::Optional_header::checksum, 0x1234);
       },
       "PE: checksum 0x1234 does not match the file's"},
      {"PE for x86-64", nothing,
       [](auto &b, const Built_image &) {
         Pe_image pe = parse_pe(b.file, "x");
         Le::store(&b[pe.pe_offset + Pe::pe_signature_size], Pe::Coff_header::machine, 0x8664);
       },
       "PE: machine 0x8664, not AArch64"},
      {"not an EFI application", nothing,
       [](auto &b, const Built_image &) {
         // Subsystem 3 is a Windows console program; an EFI application has 10.
         optional_field(b.file, Pe::Optional_header::subsystem, 3);
       },
       "PE: subsystem 3, not an EFI application"},
      {"SizeOfImage short of the module area", nothing,
       [](auto &b, const Built_image &) {
         optional_field(b.file, Pe::Optional_header::size_of_image,
                        parse_pe(b.file, "x").size_of_image - 0x1000);
       },
       "PE: SizeOfImage"},
      {"a certificate table that is not one", nothing,
       [](auto &b, const Built_image &) {
         // Sets the offset alone and leaves the size at 0, so the directory entry is half filled.
         put(b, parse_pe(b.file, "x").data_directory(Pe::certificate_directory),
             Pe::Data_directory::virtual_address, 0x10);
       },
       "PE: data directory 4 (the certificate table) has the offset 0x10 but no size"},
      {"loader end short of the zero-initialised data", nothing,
       [](auto &b, const Built_image &img) {
         // The data section's address plus size gives 0x2200, the end of the initialised data. The
         // loader's sections run to 0x2400, so the last 0x200 bytes would be left out.
         put(b, img.info_address, Image_info::loader_end,
             Fake::Synthetic_template::data_address + Fake::Synthetic_template::data_size);
       },
       "info block: loader end 0x2200, but the loader's sections end at 0x2400"},
      {"module area's file data not right behind the loader's", nothing,
       [](auto &b, const Built_image &) {
         const Pe_image pe = parse_pe(b.file, "x");
         const Pe_section &area = pe.sections.back();
         // Moves the file data back by 0x200, from 0x2200 to the 0x2000 in the message.
         put(b, area.header_offset, Pe::Section_header::pointer_to_raw_data,
             area.raw_offset - 0x200);
       },
       "PE section '.modules': file data at 0x2000, 0x"},
      {"kernel record behind others", nothing,
       [](auto &b, const Built_image &img) { put(b, record(img, 3), Modinfo_record::flags, 1); },
       "module 3 'config.txt': a kernel record behind other records"},
      {"a range that serves no node",
       [](Build_request &r) { r.modules[3].attributes.set_value("nodes", "5-2"); }, nothing,
       nullptr},
      {"compressed modules, as the tool stores them", zstd_and_lz4, nothing, nullptr},
      {"a stored byte flipped", zstd_and_lz4,
       [](auto &b, const Built_image &img) { b[payload(b, img, 0) + 20] ^= 0x10; },
       "module 0 'test_kernel': compressed data is corrupt (not valid compressed data; zstd"},
      {"announced one byte short", zstd_and_lz4,
       [](auto &b, const Built_image &img) {
         const Le::Field announced = Modinfo_record::size_uncompressed;
         // The data now unpacks to one byte more than the record allows for.
         put(b, record(img, 0), announced, get(b, record(img, 0), announced) - 1);
       },
       "module 0 'test_kernel': compressed data is corrupt (more output than announced"},
      {"lz4 announced one byte long", zstd_and_lz4,
       [](auto &b, const Built_image &img) {
         // Module 1 is the one zstd_and_lz4 compresses with lz4, so this covers the other
         // algorithm and the other direction: the output ends one byte early.
         const Le::Field announced = Modinfo_record::size_uncompressed;
         put(b, record(img, 1), announced, get(b, record(img, 1), announced) + 1);
       },
       "module 1 'zorbin': compressed data is corrupt (less output than announced"},
      {"unpacked bytes' MD5 wrong", zstd_and_lz4,
       [](auto &b, const Built_image &img) {
         // Damages the recorded digest, not the data. The module still unpacks, so only the
         // comparison afterwards can find this.
         b[record(img, 2) + get(b, record(img, 2), Modinfo_record::md5_offset)] ^= 1;
       },
       "module 2 'roottask': MD5 of the unpacked data mismatch"},
      {"stored bytes' MD5 wrong", zstd_and_lz4,
       [](auto &b, const Built_image &img) {
         // The second digest of a compressed module covers the bytes as stored; the case before
         // this one covers the unpacked bytes.
         b[record(img, 2) + get(b, record(img, 2), Modinfo_record::md5_compressed_offset)] ^= 1;
       },
       "module 2 'roottask': compressed-data MD5 mismatch"},
      {"an algorithm the loader does not have", zstd_and_lz4,
       [](auto &b, const Built_image &img) {
         uint64_t block =
             record(img, 0) + get(b, record(img, 0), Modinfo_record::attributes_offset);
         // 4 + 3 + 8 + 3 = 18 bytes into the block stands the fourth letter of the value, so zstd
         // becomes zstq. This holds only while compress is the first attribute in the block.
         b[block + 4 + 3 + 8 + 3] = 'q';  // after "ATTR", the header and "compress": zst_
       },
       "module 0 'test_kernel': compress=zstq: the loader unpacks only lz4 and zstd"},
  };
  for (const Case &c : cases) {
    Build_request r = sweep_request(false);
    c.input(r);
    Built_image img = Fake::write_image(nullptr, r);
    std::vector<uint8_t> bytes = img.bytes;
    // Writes go to the copy, while img keeps the original layout for looking up addresses.
    Image_bytes by_address(bytes, img);
    c.spoil(by_address, img);
    std::vector<std::string> problems = verify_image(bytes);
    // One change can raise several problems, so they are joined and searched as one text.
    std::string all;
    for (const std::string &p : problems)
      all += p + "\n";
    if (!c.message)
      EXPECT_EQ(all, "") << c.what;
    else
      EXPECT_NE(all.find(c.message), std::string::npos) << c.what << ":\n" << all;
  }
}

// The edges of verify's PE and data checks: each case is a problem verify
// must name (message) or one it must not raise (absent).
TEST(Verify, EdgesOfThePeAndDataChecks) {
  // The last section's file data cut 4 bytes short, so that it ends off an
  // 8-byte boundary, and a certificate table of one entry gap bytes behind.
  auto signed_after_gap = [](std::vector<uint8_t> &b, uint64_t gap) {
    // Parsed before anything changes, so last keeps the old offset and size while the header in b
    // is rewritten below.
    Pe_image pe = parse_pe(b, "x");
    const Pe_section &last = pe.last_section();
    uint64_t end = last.raw_offset + last.raw_size - 4;
    Le::store(&b[last.header_offset], Pe::Section_header::size_of_raw_data, last.raw_size - 4);
    // The gaps used, 4 and 12, both make up for the 4 bytes cut off, so the table starts on an
    // 8-byte boundary either way. Only the size of the gap tells the two cases apart.
    b.resize(end + gap, 0);
    const uint64_t table = b.size();
    // An 8-byte certificate header and 8 filler bytes; the length field counts the header too.
    std::vector<uint8_t> entry(16, 0xab);
    Le::store(entry.data(), Pe::Win_certificate::length, entry.size());
    Le::store(entry.data(), Pe::Win_certificate::revision, 0x200);
    Le::store(entry.data(), Pe::Win_certificate::certificate_type, 2);
    b.insert(b.end(), entry.begin(), entry.end());
    uint64_t dir = pe.data_directory(Pe::certificate_directory);
    // For the certificate table this field holds a file offset, unlike the other data directories,
    // so the vector's size can be stored directly.
    put(b, dir, Pe::Data_directory::virtual_address, table);
    put(b, dir, Pe::Data_directory::size, entry.size());
  };
  const struct {
    const char *what;
    std::function<void(Image_bytes &, const Built_image &)> spoil;
    // message must be reported; absent, if not null, must not be. The case with the 4-byte gap
    // needs both: the shortened section raises a problem of its own, so an empty report cannot be
    // expected.
    const char *message, *absent;
  } cases[] = {
      {"file alignment above 0x10000",
       [&](auto &b, auto &) {
         optional_field(b.file, Pe::Optional_header::file_alignment, 0x20000);
       },
       "PE: file alignment 0x20000 outside 0x200 to 0x10000", nullptr},
      {"file alignment below 0x200",
       [&](auto &b, auto &) { optional_field(b.file, Pe::Optional_header::file_alignment, 0x100); },
       "PE: file alignment 0x100 outside 0x200 to 0x10000", nullptr},
      {"SizeOfHeaders no multiple of the file alignment",
       [&](auto &b, auto &) {
         // Adding 8 keeps the section table covered, so only the rule about the multiple is
         // broken.
         Pe_image pe = parse_pe(b.file, "x");
         optional_field(b.file, Pe::Optional_header::size_of_headers, pe.size_of_headers + 8);
       },
       "must cover the section table (", nullptr},
      {"padding to the next 8-byte boundary before the certificate table",
       [&](auto &b, auto &) { signed_after_gap(b.file, 4); }, "rounded up to the file alignment",
       "belong to nothing"},
      {"a gap past the next 8-byte boundary before the certificate table",
       [&](auto &b, auto &) { signed_after_gap(b.file, 12); },
       "PE: 12 bytes behind the sections belong to nothing", nullptr},
      {"data starting inside the module before it",
       [](auto &b, const Built_image &img) {
         // The root task's data is 0x2001 bytes: its second page.
         uint64_t inside = payload(b, img, 2) + 0x1000;
         put(b, record(img, 3), Modinfo_record::start_offset, inside - record(img, 3));
       },
       "overlaps or precedes the module before it", nullptr},
  };
  for (const auto &c : cases) {
    Built_image img = Fake::write_image(nullptr, sweep_request(false));
    std::vector<uint8_t> bytes = img.bytes;
    Image_bytes by_address(bytes, img);
    c.spoil(by_address, img);
    std::string all;
    for (const std::string &p : verify_image(bytes))
      all += p + "\n";
    EXPECT_NE(all.find(c.message), std::string::npos) << c.what << ":\n" << all;
    if (c.absent) {
      EXPECT_EQ(all.find(c.absent), std::string::npos) << c.what << ":\n" << all;
    }
  }
}

// Each problem on its own line, all of them, not only the first.
TEST(Verify, ReportsEveryProblemOnItsOwnLine) {
  Built_image img = Fake::build_image(nullptr, sweep_request(false));
  Image_bytes b(img.bytes, img);
  // Byte 7 of an ELF file is the OS ABI number. The file still passes as a program, so this flip
  // shows up as an MD5 mismatch alone.
  b[record(img, 1) + get(b, record(img, 1), Modinfo_record::start_offset) + 7] ^= 1;
  // 0x13 has bit 4 set, above the bits that hold the kind.
  put(b, record(img, 2), Modinfo_record::flags, 0x13);
  b[img.header_address] ^= 1;  // the header magic
  std::vector<std::string> problems = verify_image(img.bytes);
  // Three changes must give exactly three problems: none hides another and none brings a second
  // one with it. ASSERT stops the test here, since the lines below index the list. The header's
  // problem comes first although its byte was changed last.
  ASSERT_EQ(problems.size(), 3u);
  EXPECT_NE(problems[0].find("header: magic"), std::string::npos) << problems[0];
  EXPECT_NE(problems[1].find("module 1 'zorbin': MD5 mismatch"), std::string::npos) << problems[1];
  EXPECT_NE(problems[2].find("module 2 'roottask': flags 0x13 set bits above the kind"),
            std::string::npos)
      << problems[2];
  for (const std::string &p : problems)
    EXPECT_EQ(p.find('\n'), std::string::npos);
}

// The range warning goes with the image, not against it.
TEST(Verify, WarnsAboutARangeThatServesNoNode) {
  Build_request r = sweep_request(false);
  // Replaces the value from sweep_request. The range runs backwards, from 5 down to 2, so no node
  // number lies in it.
  r.modules[3].attributes.set_value("nodes", "5-2");
  // Calls verify itself rather than verify_image, because the warnings are needed apart from the
  // problems.
  Verify_report report = verify(read_image(Fake::write_image(nullptr, r).bytes));
  EXPECT_EQ(report.problems, std::vector<std::string>{});
  // ASSERT, because the next check reads the first warning.
  ASSERT_EQ(report.warnings.size(), 1u);
  EXPECT_EQ(report.warnings[0],
            "module 3 'config.txt': nodes=5-2: the range '5-2' serves no node (5 is above 2)");
}

}  // namespace
