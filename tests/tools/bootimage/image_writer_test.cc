/*
 * Builds boot images in memory from a request and a loader template, then checks them by raw
 * offsets, through the image reader and verifier, and with outside tools. A null template pointer
 * stands for the synthetic template. The refusal tests start from a good request, spoil one thing
 * and look for the resulting Error text; the verifier test instead damages an image after it was
 * built. Smaller tests cover the MD5, date and node-list helpers that the images depend on.
 */
#include "bootimage/image_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "boot_modules/image_format.h"
#include "bootimage/error.h"
#include "bootimage/image_reader.h"
#include "bootimage/md5.h"
#include "bootimage/verify.h"
#include "elf_format.h"
#include "fakes/bytes.h"
#include "fakes/image_in_memory.h"
#include "fakes/image_requests.h"
#include "fakes/synthetic_template.h"
#include "fakes/tool_workspace.h"

using namespace bootimage;
using namespace Boot_image;
using namespace Fake;

namespace {

// Reads up to the first NUL, so the offset must lie in the buffer and a NUL must follow before its
// end.
std::string str(const std::vector<uint8_t> &b, uint64_t off) {
  return reinterpret_cast<const char *>(b.data() + off);
}

// The published MD5 test suite: inputs across one, two and more 64-byte
// blocks, including lengths whose padding spills into an extra block.
TEST(Md5, MatchesKnownDigests) {
  // The 62-character input fills its 64-byte block so far that the padding byte and the 8-byte
  // length no longer fit, which forces a second block. The 80-character input spans two blocks by
  // itself.
  const struct {
    std::string input;
    const char *digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"1234567890123456789012345678901234567890"
       "1234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(md5_hex(reinterpret_cast<const uint8_t *>(c.input.data()), c.input.size()), c.digest)
        << '"' << c.input << '"';
  // With length zero the pointer must not be read, so null is a valid argument.
  EXPECT_EQ(md5_hex(nullptr, 0), "d41d8cd98f00b204e9800998ecf8427e");
  // The digest the writer stores for modules that are not compressed.
  EXPECT_EQ(std::string(md5_of_empty_input), "d41d8cd98f00b204e9800998ecf8427e");
}

// The module area exactly as laid out: attribute block, header, records,
// module attribute blocks, strings, page-aligned payloads; info block filled.
TEST(Image_writer, LaysOutTheModuleArea) {
  auto mods = boot_trio();
  // One byte more than a page, so this payload takes two pages and leaves 0xfff bytes of fill to
  // check at the end.
  mods.push_back(module(Module_kind::Other, "config.txt", pattern(0x1001, 9), "",
                        {{"nodes", "0-3:5"}, {"reloc", "y"}}));
  Build_request req = request(mods);
  Built_image img = Fake::write_image(nullptr, req);
  // From here on b is indexed by memory address, not by file offset: the module area is at 0x3000
  // in b but at 0x2200 in img.bytes.
  const std::vector<uint8_t> b = Fake::loaded_memory(img.bytes);

  // The synthetic template ends at _edata 0x2400 in memory and at _file_end
  // 0x2200 in the file; the area follows on a page, and in the file right
  // behind the loader's data.
  EXPECT_EQ(img.module_area_address, 0x3000u);
  EXPECT_EQ(img.module_area_offset, 0x2200u);
  EXPECT_EQ(img.bytes.size(), img.module_area_offset + img.module_area_size);
  const uint64_t info = Fake::Synthetic_template::info_block_offset;
  EXPECT_EQ(img.info_address, info);
  EXPECT_EQ(memcmp(&b[info], image_info_magic, 32), 0);
  EXPECT_EQ(get(b, info, Image_info::word_32), 0u);
  EXPECT_EQ(get(b, info, Image_info::processed_mark), 2u);
  EXPECT_EQ(get(b, info, Image_info::word_40), 3u);
  EXPECT_EQ(get(b, info, Image_info::link_base), 0u);
  EXPECT_EQ(get(b, info, Image_info::loader_end), 0x2400u);
  EXPECT_EQ(get(b, info, Image_info::module_area), 0x3000u);
  EXPECT_EQ(get(b, info, Image_info::optional_addr), 0u);
  EXPECT_EQ(get(b, info, Image_info::module_header_addr), img.header_address);
  EXPECT_EQ(get(b, info, Image_info::attributes_addr), 0x3000u);

  // Image attribute block first, zero-padded to 8, then the header.
  EXPECT_EQ(memcmp(&b[0x3000], "ATTR", 4), 0);
  // An attribute record is the byte 0x80, the key length, the value length, then key and value
  // without terminators. Here the lengths are 6 and 3, so the nine characters from 0x3007 are the
  // key "q9i:PT" followed directly by the value "rpi".
  EXPECT_EQ(b[0x3004], 0x80);
  EXPECT_EQ(b[0x3005], 6);  // "q9i:PT"
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(&b[0x3007]), 9), "q9i:PTrpi");
  const uint64_t h = img.header_address;
  EXPECT_EQ(h % 8, 0u);
  EXPECT_EQ(b[h - 1], 0);
  EXPECT_EQ(memcmp(&b[h], modinfo_header_magic, 32), 0);
  EXPECT_EQ(get(b, h, Modinfo_header::module_count), 4u);
  // The header takes 56 bytes and each record 96, so record i is at h + 56 + 96 * i, and with four
  // records the attribute blocks start at h + 440.
  EXPECT_EQ(get(b, h, Modinfo_header::first_record_offset), 56u);

  // Records back to back; their attribute blocks, then the strings in the
  // documented order.
  uint64_t expected_string = 0;
  // Offsets in a record count from the record's own address, while those in the header count from
  // the header. expected_string moves through the string area as the loop goes, so a gap, an
  // overlap or a changed order fails at the first string affected.
  for (unsigned i = 0; i < 4; ++i) {
    uint64_t r = h + 56 + 96 * i;
    EXPECT_EQ(memcmp(&b[r], modinfo_record_magic, 32), 0);
    EXPECT_EQ(get(b, r, Modinfo_record::flags), uint64_t(mods[i].kind));
    uint64_t start = r + get(b, r, Modinfo_record::start_offset);
    EXPECT_EQ(start % 0x1000, 0u) << i;
    ASSERT_EQ(get(b, r, Modinfo_record::size), mods[i].data.size());
    EXPECT_EQ(get(b, r, Modinfo_record::size_uncompressed), mods[i].data.size());
    EXPECT_EQ(memcmp(&b[start], mods[i].data.data(), mods[i].data.size()), 0) << i;
    uint64_t name = r + get(b, r, Modinfo_record::name_offset);
    // The loader's own command line comes before the first module's strings. It has 29 characters
    // and a NUL, so the first module name is expected 30 bytes further on.
    if (i == 0) {
      uint64_t cmd = h + get(b, h, Modinfo_header::cmdline_offset);
      EXPECT_EQ(str(b, cmd), "bootstrap -modaddr 0x01100000");
      expected_string = cmd + 30;
    }
    EXPECT_EQ(name, expected_string) << i;
    EXPECT_EQ(str(b, name), mods[i].name);
    uint64_t cmd = r + get(b, r, Modinfo_record::cmdline_offset);
    // Strings are packed with one NUL between them: "config.txt" has 10 characters, so its command
    // line starts 11 bytes after the name.
    EXPECT_EQ(cmd, name + mods[i].name.size() + 1);
    EXPECT_EQ(str(b, cmd), mods[i].cmdline);
    uint64_t md5c = r + get(b, r, Modinfo_record::md5_compressed_offset);
    EXPECT_EQ(md5c, cmd + mods[i].cmdline.size() + 1);
    // None of these modules is compressed, so the compressed digest is the one for empty input,
    // while the other digest covers the module's data.
    EXPECT_EQ(str(b, md5c), md5_of_empty_input);
    uint64_t md5 = r + get(b, r, Modinfo_record::md5_offset);
    // A digest is 32 hex digits and a NUL, 33 bytes in all.
    EXPECT_EQ(md5, md5c + 33);
    EXPECT_EQ(str(b, md5), md5_hex(mods[i].data.data(), mods[i].data.size()));
    expected_string = md5 + 33;
    // An offset of zero means that the module has no attribute block; only the fourth module was
    // given attributes.
    uint64_t attrs = get(b, r, Modinfo_record::attributes_offset);
    if (i < 3) {
      EXPECT_EQ(attrs, 0u);
    } else {
      // Two records follow the magic, with lengths 5 and 5 for nodes=0-3:5 and 5 and 1 for
      // reloc=y. The zero at the end stands where another record would have its 0x80, and so
      // closes the block.
      const uint8_t block[] = {'A', 'T', 'T', 'R',  0x80, 5, 5,   'n', 'o', 'd', 'e', 's', '0', '-',
                               '3', ':', '5', 0x80, 5,    1, 'r', 'e', 'l', 'o', 'c', 'y', 0};
      EXPECT_EQ(r + attrs, h + 56 + 96 * 4);  // right behind the records
      EXPECT_EQ(memcmp(&b[r + attrs], block, sizeof block), 0);
    }
  }
  // First payload on the page after the strings; the 0x1001-byte module
  // ends the area with its page zero-filled.
  uint64_t first = h + 56 + get(b, h + 56, Modinfo_record::start_offset);
  // After the loop expected_string is the end of the last string, so this also shows that nothing
  // else lies between the strings and the first payload's page.
  EXPECT_EQ(first, Page::round_up(expected_string));
  uint64_t last = h + 56 + 96 * 3;
  uint64_t last_start = last + get(b, last, Modinfo_record::start_offset);
  EXPECT_EQ(b.size(), last_start + 0x2000);
  for (uint64_t i = last_start + 0x1001; i < b.size(); ++i)
    ASSERT_EQ(b[i], 0) << i;

  EXPECT_TRUE(verify_image(img.bytes).empty());
}

// The optional attributes are filled in so that their keys appear, and comparing vectors checks
// the order too. Host, name and user are given once but must be stored under both the creation and
// the modification keys, as must the date, which comes from request().
TEST(Image_writer, ImageAttributesCarryTheQ9iKeysInOrder) {
  Build_request req = request(boot_trio());
  req.image_attributes.user = "builder";
  req.image_attributes.host = "buildhost";
  req.image_attributes.name = "A. Builder";
  req.image_attributes.qemu_cmd = "qemu-system-aarch64 -M raspi3b";
  req.image_attributes.info_url = "https://example.org/";
  Built_image img = Fake::write_image(nullptr, req);
  Image_contents c = read_image(img.bytes);
  std::vector<std::pair<std::string, std::string>> got;
  for (const Attribute_view &a : attribute_records(c.image_attributes))
    got.emplace_back(a.key, a.value);
  const std::string date = "2024-08-24 14:48:26 UTC+0000";
  std::vector<std::pair<std::string, std::string>> expected = {
      {"q9i:PT", "rpi"},
      {"q9i:QEMUcmd", "qemu-system-aarch64 -M raspi3b"},
      {"q9i:creation-date", date},
      {"q9i:modification-date", date},
      {"q9i:creation-host", "buildhost"},
      {"q9i:creation-name", "A. Builder"},
      {"q9i:creation-user", "builder"},
      {"q9i:modification-host", "buildhost"},
      {"q9i:modification-name", "A. Builder"},
      {"q9i:modification-user", "builder"},
      {"q9i:info-url", "https://example.org/"},
      {"q9i:loadaddr", ""},
      {"q9i:rambase", "0x0"},
      {"q9i:uefi", "y"},
  };
  EXPECT_EQ(got, expected);
}

TEST(Image_attributes, DatesInTheDocumentedForm) {
  EXPECT_EQ(format_date(1724510906, true), "2024-08-24 14:48:26 UTC+0000");
  EXPECT_EQ(default_image_attributes({"1724510906"}).date, "2024-08-24 14:48:26 UTC+0000");
  // With "0" the user, host and name stay empty, so the image does not depend on who builds it or
  // where. The joined string is empty only if all three are.
  Image_attributes reproducible = default_image_attributes({"0"});
  EXPECT_EQ(reproducible.user + reproducible.host + reproducible.name, "");
  EXPECT_THROW(default_image_attributes({"yesterday"}), Error);
}

// Two builds from equal requests must match byte for byte. The third build changes the date alone
// and must differ, which shows that the date reaches the image and that the comparison can fail.
TEST(Image_writer, SameInputsGiveTheSameBytes) {
  auto mods = boot_trio();
  mods.push_back(module(Module_kind::Other, "data", pattern(5000, 4), "x", {{"nodes", "1"}}));
  Built_image a = Fake::build_image(nullptr, request(mods));
  Built_image b = Fake::build_image(nullptr, request(mods));
  EXPECT_EQ(a.bytes, b.bytes);
  Build_request later = request(mods);
  later.image_attributes.date = "2024-08-25 00:00:00 UTC+0000";
  EXPECT_NE(Fake::build_image(nullptr, later).bytes, a.bytes);
}

// The kernel is given last and must move to the front, while the others keep the order they were
// given in: early, roottask, zorbin.
TEST(Image_writer, KernelRecordsComeFirst) {
  auto trio = boot_trio();
  std::vector<Module_input> mods = {module(Module_kind::Other, "early", pattern(10, 1)), trio[2],
                                    trio[1], trio[0]};
  Image_contents c;
  Built_image img = Fake::build_image(nullptr, request(mods));
  c = read_image(img.bytes);
  std::vector<std::string> names;
  for (const Image_module &m : c.modules)
    names.emplace_back(m.name.text);
  EXPECT_EQ(names, (std::vector<std::string>{"test_kernel", "early", "roottask", "zorbin"}));
}

// The PE headers describe the module area in a section of its own behind
// the loader's, the way firmware reads them; the loader's sections stay.
TEST(Image_writer, ModuleAreaSectionMakesAValidPe32Plus) {
  // The added module's size is not a multiple of the page size, so the section sizes compared
  // below have to include the fill at the end of the area.
  auto mods = boot_trio();
  mods.push_back(module(Module_kind::Other, "big", pattern(0x12345, 5)));
  std::vector<uint8_t> tmpl = Fake::synthetic_template();
  Pe_image before = parse_pe(tmpl, "template");
  Built_image img = Fake::build_image(&tmpl, request(mods));
  Pe_image pe = parse_pe(img.bytes, "image");

  ASSERT_EQ(pe.sections.size(), 3u);
  for (unsigned i = 0; i < 2; ++i) {
    EXPECT_EQ(pe.sections[i].name, before.sections[i].name);
    EXPECT_EQ(pe.sections[i].virtual_address, before.sections[i].virtual_address) << i;
    EXPECT_EQ(pe.sections[i].virtual_size, before.sections[i].virtual_size) << i;
    EXPECT_EQ(pe.sections[i].raw_offset, before.sections[i].raw_offset) << i;
    EXPECT_EQ(pe.sections[i].raw_size, before.sections[i].raw_size) << i;
  }
  const Pe_section &area = pe.sections[2];
  EXPECT_EQ(area.name, module_area_section);
  EXPECT_EQ(area.characteristics, Pe_image::data_section);
  EXPECT_EQ(area.virtual_address, img.module_area_address);
  // In memory the area starts on the page after the loader's last section, but in the file it
  // follows that section's data directly, so the two distances differ.
  EXPECT_EQ(area.virtual_address, Page::round_up(before.sections[1].virtual_end()));
  uint64_t area_end = img.module_area_address + img.module_area_size;
  EXPECT_EQ(area.virtual_end(), area_end);
  EXPECT_EQ(area.raw_offset, before.sections[1].raw_offset + before.sections[1].raw_size);
  EXPECT_EQ(area.raw_size, img.module_area_size);
  EXPECT_EQ(uint64_t(area.raw_offset) + area.raw_size, img.bytes.size());
  // SizeOfImage has to reach the end of the last section, which is now the module area; with the
  // loader's old value the area would lie outside the image.
  EXPECT_EQ(pe.size_of_image, area_end);
  EXPECT_EQ(pe.size_of_image % pe.section_alignment, 0u);
  const Le::Field initialized_data = Pe::Optional_header::size_of_initialized_data;
  // Only the growth is compared, so the test does not depend on what the template itself declares.
  uint32_t init_before = get(tmpl, before.optional_header, initialized_data);
  uint32_t init_after = get(img.bytes, pe.optional_header, initialized_data);
  EXPECT_EQ(init_after - init_before, area.raw_size);
  // Still no relocation directory, imports or anything else.
  for (uint32_t i = 0; i < pe.number_of_rva_and_sizes; ++i) {
    EXPECT_EQ(get(img.bytes, pe.data_directory(i), Pe::Data_directory::virtual_address), 0u) << i;
    EXPECT_EQ(get(img.bytes, pe.data_directory(i), Pe::Data_directory::size), 0u) << i;
  }
  // A zero checksum stays zero, while the next test starts from a non-zero one and expects a fresh
  // value.
  EXPECT_EQ(pe.checksum, 0u);
  EXPECT_TRUE(verify_image(img.bytes).empty());
}

TEST(Image_writer, RefreshesANonZeroChecksum) {
  std::vector<uint8_t> tmpl = Fake::synthetic_template();
  Pe_image pe = parse_pe(tmpl, "template");
  put(tmpl, pe.optional_header, Pe::Optional_header::checksum, 0x1234);
  Built_image img = Fake::build_image(&tmpl, request(boot_trio()));
  uint64_t stored = get(img.bytes, pe.optional_header, Pe::Optional_header::checksum);
  // The field's offset is passed because a PE checksum is computed with its own field counted as
  // zero. The offsets parsed from the template still fit the built image, as the headers keep
  // their place.
  EXPECT_EQ(stored, pe_checksum(img.bytes, pe.checksum_offset()));
  EXPECT_NE(stored, 0x1234u);
}

// Binutils' PE reader and file(1) must recognise the built image too.
TEST(Image_writer, ExternalToolsRecogniseTheBuiltImage) {
  // The shell command fails if either program is missing, and the test is then skipped rather than
  // failed.
  if (system("command -v aarch64-linux-gnu-objdump >/dev/null 2>&1 && command -v file "
             ">/dev/null 2>&1") != 0)
    GTEST_SKIP() << "aarch64-linux-gnu-objdump or file not installed";
  Scratch_dir dir;
  Built_image img = Fake::build_image(nullptr, request(boot_trio()));
  std::string path = dir.write("image.efi", img.bytes);
  auto run = [](const std::string &cmd) {
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    char buf[512];
    // If popen fails, the result is an empty string, and the searches below then report the
    // failure.
    while (p && fgets(buf, sizeof buf, p))
      out += buf;
    if (p)
      pclose(p);
    return out;
  };
  EXPECT_NE(run("file -b '" + path + "'").find("PE32+ executable (EFI application) Aarch64"),
            std::string::npos);
  std::string headers = run("aarch64-linux-gnu-objdump -h '" + path + "' 2>&1");
  EXPECT_NE(headers.find("pei-aarch64-little"), std::string::npos) << headers;
  char size[16];
  // objdump prints a section's size as eight hex digits after a padded name column. The six spaces
  // in the search fit the length of this section name; a name of another length would need a
  // different number.
  snprintf(size, sizeof size, "%08llx", (unsigned long long)img.module_area_size);
  EXPECT_NE(headers.find(std::string(module_area_section) + "      " + size), std::string::npos)
      << headers;
}

// A spoil function may change the request, the template or both. The message is searched for
// within the error text, so it can be just the part that tells the cause.
struct Bad_case {
  const char *what;
  std::function<void(Build_request &, std::vector<uint8_t> &)> spoil;
  const char *message;
};

TEST(Image_writer, RefusesBadInput) {
  const Bad_case cases[] = {
      {"empty module",
       [](Build_request &r, auto &) { r.modules.push_back(module(Module_kind::Other, "e", {})); },
       "module 3 'e': empty file; modules must not have zero size"},
      {"kernel not ELF", [](Build_request &r, auto &) { r.modules[0].data = pattern(100, 1); },
       "kernel 0 'test_kernel': not an ELF file; a kernel must be an ELF64 AArch64 executable"},
      {"root pager ELF32",
       [](Build_request &r, auto &) { put(r.modules[1].data, 0, Elf64::File_header::ei_class, 1); },
       "zorbin 1 'zorbin': not a 64-bit ELF file"},
      {"root task for x86-64",
       [](Build_request &r, auto &) {
         // In ELF, machine number 62 stands for x86-64, and the message repeats it.
         put(r.modules[2].data, 0, Elf64::File_header::e_machine, 62);
       },
       "roottask 2 'roottask': not an AArch64 ELF file (machine 62)"},
      {"relocatable object",
       [](Build_request &r, auto &) { put(r.modules[2].data, 0, Elf64::File_header::e_type, 1); },
       "not an ELF executable (type 1)"},
      {"no modules", [](Build_request &r, auto &) { r.modules.clear(); }, "no modules given"},
      {"no kernel", [](Build_request &r, auto &) { r.modules.erase(r.modules.begin()); },
       "no kernel module given"},
      {"128 modules",
       [](Build_request &r, auto &) {
         // Fills the request to exactly one module above the limit, counting the three it starts
         // with, so a limit that is off by one would show.
         while (r.modules.size() < 128)
           r.modules.push_back(module(Module_kind::Other, "m", pattern(1, 1)));
       },
       "128 modules given; the loader accepts at most 127"},
      {"long attribute",
       [](Build_request &r, auto &) {
         // One byte longer than the largest length that the one-byte length field of an attribute
         // record can hold.
         r.modules[0].attributes = {{"k", std::string(256, 'v')}};
       },
       "key and value must each be at most 255 bytes"},
      {"bad nodes",
       [](Build_request &r, auto &) {
         r.modules[2].attributes = {{"nodes", "1-2-3"}};
       },
       "nodes=1-2-3: invalid range '1-2-3'"},
      {"node above 32 bits",
       [](Build_request &r, auto &) {
         // The upper bound is 2 to the power of 32, one more than the largest accepted node
         // number.
         r.modules[2].attributes = {{"nodes", "0-4294967296"}};
       },
       "above 4294967295"},
      {"template without info block",
       [](auto &, std::vector<uint8_t> &t) {
         t[Fake::Synthetic_template::info_block_offset] = 'x';
       },
       "template: not the boot loader (no image info block in its data)"},
      {"template already filled",
       [](auto &, std::vector<uint8_t> &t) {
         // An image that was already built serves as the template, so its info block has the magic
         // but is no longer blank.
         t = Fake::build_image(nullptr, request(boot_trio())).bytes;
       },
       "template: its image info block is already filled"},
      {"template with two info blocks",
       [](auto &, std::vector<uint8_t> &t) {
         // Copies the 32-byte magic to a second place in the loader's data, leaving the real block
         // intact, so that two candidates are found.
         memcpy(&t[Fake::Synthetic_template::info_block_offset + 0x100], image_info_magic, 32);
       },
       "template: 2 image info blocks found"},
      {"template not PE", [](auto &, std::vector<uint8_t> &t) { t[0] = 'X'; },
       "template: not a PE image"},
      {"template for x86-64",
       [](auto &, std::vector<uint8_t> &t) {
         // The COFF header starts right behind the PE signature, and 0x8664 is its machine number
         // for x86-64.
         Le::store(&t[parse_pe(t, "t").pe_offset + Pe::pe_signature_size], Pe::Coff_header::machine,
                   0x8664);
       },
       "template: not an AArch64 PE image"},
  };
  for (const Bad_case &c : cases) {
    // Request and template are made anew for each case, so damage from one case cannot reach the
    // next.
    Build_request r = request(boot_trio());
    std::vector<uint8_t> tmpl = Fake::synthetic_template();
    c.spoil(r, tmpl);
    try {
      Fake::build_image(&tmpl, r);
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const Error &e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << c.what << ": " << e.what();
    }
  }
}

// The loader takes a command line's first word as the module's name, ending
// it at any byte its scanner counts as white space, and keeps the command
// line up to its first NUL; a module's attributes must name each key once.
TEST(Image_writer, RefusesNamesTheLoaderWouldSplitAndRepeatedKeys) {
  // These are the six characters that C's isspace accepts in the default locale.
  for (char space : {' ', '\t', '\n', '\v', '\f', '\r'}) {
    Build_request r = request(boot_trio());
    r.modules.push_back(module(Module_kind::Other, std::string("a") + space + "b", pattern(9, 1)));
    try {
      Fake::build_image(nullptr, r);
      ADD_FAILURE() << int(space) << ": accepted";
    } catch (const Error &e) {
      EXPECT_NE(std::string(e.what()).find("the file name has white space"), std::string::npos)
          << int(space) << ": " << e.what();
    }
  }
  // The check must cover exactly the white space: 0x0e comes right after '\r' and 0x1f right
  // before the space, so a test for control characters in general would wrongly refuse them.
  for (char other : {'\x01', '\x0e', '\x1f', '\x7f', '#'}) {
    Build_request r = request(boot_trio());
    r.modules.push_back(module(Module_kind::Other, std::string("a") + other + "b", pattern(9, 1)));
    EXPECT_NO_THROW(Fake::build_image(nullptr, r)) << int(other);
  }
  Build_request nul = request(boot_trio());
  // The explicit length keeps the NUL and the two characters behind it; without it the string
  // would end after "ar".
  nul.modules[2].cmdline += std::string("ar\0gs", 5);
  try {
    Fake::build_image(nullptr, nul);
    ADD_FAILURE() << "a NUL in a command line accepted";
  } catch (const Error &e) {
    EXPECT_EQ(std::string(e.what()),
              "roottask 2 'roottask': a NUL byte in the command line; the "
              "loader keeps it as a NUL-terminated string");
  }
  Build_request r = request(boot_trio());
  // The repeated key has the same value and does not directly follow the first one, so neither an
  // equal value nor the distance excuses the repetition.
  r.modules[2].attributes = {{"nodes", "0"}, {"reloc", "y"}, {"nodes", "0"}};
  try {
    Fake::build_image(nullptr, r);
    ADD_FAILURE() << "a repeated key accepted";
  } catch (const Error &e) {
    EXPECT_EQ(std::string(e.what()), "roottask 2 'roottask': attribute 'nodes' given twice");
  }
}

// A module may be a loader image itself: the reader takes the lowest info
// block, the loader's own.
TEST(Image_writer, ModulesMayCarryTheInfoBlockMagic) {
  auto mods = boot_trio();
  mods.push_back(module(Module_kind::Other, "plain.efi", Fake::synthetic_template()));
  // This module is itself a built image with a filled info block, so taking a later block would
  // lead the reader to the inner image's modules. The modules lie above the loader in memory,
  // which is why the lowest block is the right one.
  mods.push_back(module(Module_kind::Other, "built.efi",
                        Fake::build_image(nullptr, request(boot_trio())).bytes));
  Built_image img = Fake::build_image(nullptr, request(mods));
  EXPECT_EQ(verify_image(img.bytes), std::vector<std::string>{});
  Image_contents c = read_image(img.bytes);
  EXPECT_EQ(c.info_address, Fake::Synthetic_template::info_block_offset);
  ASSERT_EQ(c.modules.size(), 5u);
  // The embedded template must come back byte for byte, which shows that the writer filled the
  // loader's info block and not the copy inside a module.
  EXPECT_EQ(std::vector<uint8_t>(c.modules[3].data, c.modules[3].data + c.modules[3].size),
            Fake::synthetic_template());
}

// With a target build next to the host build, the real loader serves as
// the template too.
TEST(Image_writer, RealLoaderTemplate) {
  const std::string path = std::string(TEST_BINARY_DIR) + "/../target/bootstrap.efi";
  if (access(path.c_str(), R_OK) != 0)
    GTEST_SKIP() << path << " not built";
  std::ifstream in(path, std::ios::binary);
  // The empty braces make an end-of-stream iterator, so the whole file is read.
  std::vector<uint8_t> tmpl((std::istreambuf_iterator<char>(in)), {});
  Pe_image pe = parse_pe(tmpl, "template");
  Built_image img = Fake::build_image(&tmpl, request(boot_trio()));
  EXPECT_EQ(verify_image(img.bytes), std::vector<std::string>{});
  Image_contents c = read_image(img.bytes);
  EXPECT_EQ(c.loader_end, pe.last_section().virtual_end());
  EXPECT_EQ(c.module_area, Page::round_up(c.loader_end));
  // The area is appended directly to the template file, without padding in the file.
  EXPECT_EQ(img.module_area_offset, tmpl.size());
  // Code and data outside the headers and the info block stay untouched.
  const uint64_t headers = 0x1000, info_end = c.info_offset + Image_info::size;
  // The bytes are compared in two stretches, from 0x1000 to the info block and from behind it to
  // the template's end. Everything below 0x1000 counts as headers and is left out, since adding a
  // section changes them.
  EXPECT_EQ(memcmp(&img.bytes[headers], &tmpl[headers], c.info_offset - headers), 0);
  EXPECT_EQ(memcmp(&img.bytes[info_end], &tmpl[info_end], tmpl.size() - info_end), 0);
}

// The size check looks at the file before reading it: a sparse file of
// 4 GiB costs no memory and no time.
TEST(Image_writer, RefusesAModuleBeyondThe32BitSizeField) {
  Scratch_dir dir;
  std::string path = dir.file("huge");
  int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  // 0x100000000 bytes is one more than a 32-bit size field can hold.
  ASSERT_EQ(ftruncate(fd, 0x100000000ll), 0);
  close(fd);
  Build_request r = request(boot_trio());
  Module_input huge;
  huge.kind = Module_kind::Other;
  huge.name = "huge";
  huge.cmdline = "huge";
  // The module is given by path with its data left empty, so its size has to come from the file.
  huge.path = path;
  r.modules.push_back(huge);
  try {
    Fake::build_image(nullptr, r);
    ADD_FAILURE() << "accepted";
  } catch (const Error &e) {
    EXPECT_NE(std::string(e.what()).find("4294967296 bytes; the format's size field holds at most"),
              std::string::npos)
        << e.what();
  }
}

// An empty result means that the value is accepted. Numbers around '-' and ':' may be left out,
// and so may the whole value. Refused are other characters, a second '-' in one range, a leading
// space and numbers that do not fit 32 bits.
TEST(Nodes_value, AcceptsWhatTheLoaderParses) {
  for (const char *ok : {"", "7", "0-3:5", "2:", ":4", "-2", "3-", "1::2", "4294967295"})
    EXPECT_EQ(nodes_value_problem(ok), "") << ok;
  for (const char *bad : {"x", "1-2-3", "1x", "1,2", " 1", "4294967296"})
    EXPECT_NE(nodes_value_problem(bad), "") << bad;
}

TEST(Verify, ReportsBrokenImages) {
  struct Case {
    const char *what;
    // Gets the image's file bytes to damage and the Built_image for its addresses. Those are
    // memory addresses, so they go through file_offset before they index the bytes.
    std::function<void(std::vector<uint8_t> &, const Built_image &)> spoil;
    const char *message;
  };
  auto record = [](const Built_image &img, unsigned i) { return img.header_address + 56 + 96 * i; };
  const Case cases[] = {
      {"payload byte",
       [&](auto &b, const Built_image &img) {
         // The payload's offset counts from the record's memory address, so the sum is formed
         // first and then turned into a file offset. Flipping one bit of the payload leaves the
         // layout intact, so the digest is what gives it away.
         const uint64_t start =
             get(b, img.file_offset(record(img, 1)), Modinfo_record::start_offset);
         b[img.file_offset(record(img, 1) + start + 100)] ^= 1;
       },
       "module 1 'zorbin': MD5 mismatch"},
      {"unaligned payload",
       [&](auto &b, const Built_image &img) {
         // Moves the start by 8 bytes, which takes it off its page boundary.
         put(b, img.file_offset(record(img, 2)), Modinfo_record::start_offset,
             get(b, img.file_offset(record(img, 2)), Modinfo_record::start_offset) + 8);
       },
       "module 2 'roottask': data at"},
      {"root task before kernel",
       [&](auto &b, const Built_image &img) {
         // Exchanges the kinds of the first and third records: 3 marks the root task and 1 the
         // kernel, so the root task now comes first.
         put(b, img.file_offset(record(img, 0)), Modinfo_record::flags, 3);
         put(b, img.file_offset(record(img, 2)), Modinfo_record::flags, 1);
       },
       "a roottask record comes before the first kernel record"},
      {"PE section shrunk",
       [&](auto &b, const Built_image &) {
         Pe_image pe = parse_pe(b, "x");
         // With a virtual size of 0x400 the last section ends before the module payloads, although
         // their bytes are still in the file.
         Le::store(&b[pe.sections.back().header_offset], Pe::Section_header::virtual_size, 0x400);
       },
       "beyond the file data the firmware loads"},
      {"header count high bits",
       [&](auto &b, const Built_image &img) {
         // The low 32 bits still hold the true count of 3, so a reader that cut the value to 32
         // bits would notice nothing.
         put(b, img.file_offset(img.header_address), Modinfo_header::module_count, 0x100000003ull);
       },
       "does not fit 32 bits"},
  };
  for (const Case &c : cases) {
    Built_image img = Fake::build_image(nullptr, request(boot_trio()));
    c.spoil(img.bytes, img);
    std::vector<std::string> problems = verify_image(img.bytes);
    // One kind of damage can cause several problems, so they are joined and the expected text may
    // appear in any of them.
    std::string all;
    for (const std::string &p : problems)
      all += p + "\n";
    EXPECT_NE(all.find(c.message), std::string::npos) << c.what << ":\n" << all;
  }
}

}  // namespace
