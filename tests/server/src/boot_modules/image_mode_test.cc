/*
 * Checks how the loader finds, validates and reserves the modules carried in its boot image. A
 * case builds an image, and place() copies it into simulated RAM, where the case may spoil single
 * fields. Then init_modules_infos() shifts the info block's addresses and checks the offsets;
 * after it come the provider's views, lookups and reserve_regions(). A rejected image prints its
 * reason to the captured console and throws Fake::Rebooted in place of a reboot. Results live in
 * the globals mod_header, modinfo_end and regions_list, so loops that need them fresh call SetUp()
 * for each case.
 */
#include "boot_modules/image_mode.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "boot_modules/attributes.h"
#include "boot_modules/header.h"
#include "boot_modules/image_format.h"
#include "boot_modules/nodes.h"
#include "fakes/boot_image_fixture.h"

using namespace boot_image_test;
using namespace Boot_image;

namespace {

using Modules_test = Boot_image_test;

// Only the fourth module, index 3, gets an attribute block, holding nodes=1; the three before it
// have none.
std::vector<bootimage::Module_input> trio_and_data() { return four_modules({{"nodes", "1"}}); }

TEST_F(Modules_test, FindsHeaderAndRecordsAfterTheShift) {
  place(request(trio_and_data()));
  // Written before the shift, since the optional address is otherwise 0 and a 0 is not moved.
  Le::store(info(), Image_info::optional_addr, 0x1234);
  init_modules_infos();

  // The shift also rewrites the link base, so the info block afterwards describes the image where
  // it really lies. An address linked as 0x2400 becomes 0x4000000 + 0x2400 = 0x4002400.
  EXPECT_EQ(info_field(Image_info::link_base), image_base);
  EXPECT_EQ(info_field(Image_info::loader_end), image_base + 0x2400);
  EXPECT_EQ(info_field(Image_info::module_area), image_base + built.module_area_address);
  EXPECT_EQ(info_field(Image_info::optional_addr), image_base + 0x1234);
  EXPECT_EQ(info_field(Image_info::module_header_addr),
            built.header_address);  // not shifted
  EXPECT_EQ(reinterpret_cast<uint64_t>(mod_header), image_base + built.header_address);
  // Comparing the whole vector also fixes the number of calls: one translation, of the header's
  // run-time address.
  EXPECT_EQ(platform.to_phys_calls, std::vector<uint64_t>{image_base + built.header_address});
  EXPECT_STREQ(loader_command_line(), "bootstrap -modaddr 0x01100000");

  // The last string is the data MD5 of the last record.
  uint64_t last = record_address(3);
  // String offsets count from their own record, not from the header or the image, so the record's
  // address is added in.
  uint64_t md5 = image_base + last + built_field(last, Modinfo_record::md5_offset);
  // An MD5 string is 32 characters and a NUL; modinfo_end is the address just past that NUL.
  EXPECT_EQ(modinfo_end, md5 + 33);

  ASSERT_EQ(provider.module_count(), 4u);
  auto mods = trio_and_data();
  for (unsigned i = 0; i < 4; ++i) {
    Module_view v = provider.module_view(i, 1);
    EXPECT_EQ(v.start, original_start(i)) << i;
    EXPECT_EQ(v.end - v.start, mods[i].data.size()) << i;
    EXPECT_EQ(memcmp(reinterpret_cast<void *>(v.start), mods[i].data.data(), mods[i].data.size()),
              0);
    EXPECT_STREQ(v.name, mods[i].name.c_str());
    if (i < 3) {
      EXPECT_EQ(v.attributes, nullptr) << i;
    } else {
      ASSERT_NE(v.attributes, nullptr);
      // The view points past the four-byte "ATTR" mark, hence the step back. The 14 bytes are the
      // mark, tag 0x80, key length 5, value length 1, "nodes", "1", and the literal's own NUL,
      // which matches the zero tag that ends the block.
      EXPECT_EQ(memcmp(v.attributes - 4, "ATTR\x80\x05\x01nodes1", 14), 0);
    }
  }
}

// 0 means no optional address: the shift leaves it 0.
TEST_F(Modules_test, ShiftLeavesAnOptionalAddressOfZero) {
  place(request(trio_and_data()));
  ASSERT_EQ(info_field(Image_info::optional_addr), 0u);
  init_modules_infos();
  EXPECT_EQ(info_field(Image_info::loader_end), image_base + 0x2400);  // shifted
  EXPECT_EQ(info_field(Image_info::optional_addr), 0u);
}

// The same image loaded where it was linked needs no shift at all.
TEST_F(Modules_test, LinkBaseEqualToImageBaseLeavesAddressesAlone) {
  place(request(trio_and_data()));
  // The addresses below are stored in final form, as an image linked at image_base would hold
  // them. The distance to shift is then 0; adding the image base regardless would turn the loader
  // end into 0x8002400.
  Le::store(info(), Image_info::link_base, image_base);
  Le::store(info(), Image_info::loader_end, image_base + 0x2400);
  Le::store(info(), Image_info::module_area, image_base + 0x3000);
  init_modules_infos();
  EXPECT_EQ(info_field(Image_info::loader_end), image_base + 0x2400);
  EXPECT_EQ(info_field(Image_info::module_area), image_base + 0x3000);
  EXPECT_EQ(info_field(Image_info::optional_addr), 0u);
}

TEST_F(Modules_test, UnprocessedImageStopsFirst) {
  struct Case {
    const char *what;
    std::function<void(uint8_t *)> spoil;
  };
  // The two "shifts to 0" cases store the 64-bit wrap of minus image_base. The stored value is not
  // zero, but adding the image base makes it so, which shows that the test for zero looks at the
  // shifted value.
  const Case cases[] = {
      {"processed mark 0", [](uint8_t *i) { Le::store(i, Image_info::processed_mark, 0); }},
      {"loader end shifts to 0",
       [](uint8_t *i) { Le::store(i, Image_info::loader_end, 0 - image_base); }},
      {"module area shifts to 0",
       [](uint8_t *i) { Le::store(i, Image_info::module_area, 0 - image_base); }},
      {"no header address", [](uint8_t *i) { Le::store(i, Image_info::module_header_addr, 0); }},
  };
  for (const Case &c : cases) {
    capture.console.text.clear();
    place(request(trio_and_data()));
    c.spoil(info());
    EXPECT_THROW(init_modules_infos(), Fake::Rebooted) << c.what;
    EXPECT_EQ(output(), "bootstrap ELF file post-processing did not run\n" + reboot_prompt_text)
        << c.what;
    // The stop comes before the header pointer is set, so this loop can go from case to case
    // without SetUp().
    EXPECT_EQ(mod_header, nullptr) << c.what;
  }
}

TEST_F(Modules_test, MisalignedHeaderFailsTheAlignmentCheck) {
  place(request(trio_and_data()));
  // The header is 8-byte aligned, so adding 4 leaves 4 in the low three bits, which the assertion
  // wants to be zero.
  Le::store(info(), Image_info::module_header_addr, built.header_address + 4);
  EXPECT_THROW(init_modules_infos(), Fake::Rebooted);
  std::string out = output();
  // rfind with position 0 tests for a prefix. The source line number follows that prefix and is
  // left out of both comparisons, so edits to the loader source do not break the test.
  EXPECT_EQ(out.rfind("pkg/bootstrap/server/src/boot_modules:", 0), 0u) << out;
  EXPECT_NE(out.find(": void init_modules_infos(): Assertion `(reinterpret_cast<unsigned "
                     "long>(mod_header) & 7ul) == 0' failed.\n"),
            std::string::npos)
      << out;
}

// Offsets that lead outside the loaded image stop the loader before any of
// them is followed.
TEST_F(Modules_test, ModuleInformationOutsideTheImageStops) {
  struct Case {
    const char *what;
    // Takes the whole fixture, because the cases edit different things: the info block, the
    // header, a record, a byte in RAM, or the size the image fake reports.
    std::function<void(Boot_image_test &)> spoil;
    const char *message;
  };
  using T = Boot_image_test;
  // Info block values here are still unshifted, so they count from the start of the image. The
  // loader's sections end at 0x2400: a loaded size of 0x2000 is too short for that end, and 0x23ff
  // misses it by one byte. Negative offsets are written as unsigned wraps, so a check that adds
  // without minding overflow would land below the header.
  const Case cases[] = {
      {"loader end",
       [](T &t) { Le::store(t.info(), Image_info::loader_end, t.built.image_end() + 1); },
       "Boot image corrupt: the loader end lies outside the loader image"},
      {"loaded image shorter than the loader end",
       [](T &) { Fake::Image_state::get().size = 0x2000; },
       "Boot image corrupt: the loader end lies outside the loader image"},
      {"loader end one page into the loader",
       [](T &t) { Le::store(t.info(), Image_info::loader_end, 0x1000); },
       "Boot image corrupt: the loader end lies below the end of the loader's own sections"},
      {"loader end one byte short of its sections",
       [](T &t) { Le::store(t.info(), Image_info::loader_end, 0x23ff); },
       "Boot image corrupt: the loader end lies below the end of the loader's own sections"},
      {"header",
       [](T &t) {
         // Rounded up to a multiple of 8 so that the alignment assertion passes and the range
         // check is what stops the loader. An image end of 0x5001, for example, gives 0x5008.
         Le::store(t.info(), Image_info::module_header_addr, (t.built.image_end() + 7) & ~7ull);
       },
       "Boot image corrupt: the module information header lies outside the loader image"},
      {"loader command line",
       [](T &t) { Le::store(t.placed_header(), Modinfo_header::cmdline_offset, 1ull << 40); },
       "Boot image corrupt: the loader command line lies outside the module information"},
      {"loader command line before the header, inside the image",
       [](T &t) { Le::store(t.placed_header(), Modinfo_header::cmdline_offset, 0 - 0x100ull); },
       "Boot image corrupt: the loader command line lies outside the module information"},
      {"too many modules",
       [](T &t) { Le::store(t.placed_header(), Modinfo_header::module_count, 257); },
       "Boot image corrupt: 257 modules, the loader places at most 256"},
      {"record table",
       [](T &t) {
         Le::store(t.placed_header(), Modinfo_header::first_record_offset, t.built.image_end());
       },
       "Boot image corrupt: the module record table lies outside the module information"},
      {"records below the header",
       [](T &t) {
         Le::store(t.placed_header(), Modinfo_header::first_record_offset, 0 - 0x100ull);
       },
       "Boot image corrupt: the module record table lies outside the module information"},
      {"records overlapping the header",
       [](T &t) { Le::store(t.placed_header(), Modinfo_header::first_record_offset, 8); },
       "Boot image corrupt: the module record table lies outside the module information"},
      {"name below the header",
       [](T &t) {
         // Cancelling the record's own address leaves image offset 0x100: inside the image but
         // below the header, which is still out of bounds for a string.
         Le::store(t.placed_record(0), Modinfo_record::name_offset,
                   0 - t.record_address(0) + 0x100);
       },
       "Boot image corrupt: module 0: its name lies outside the module information"},
      {"name below the image",
       [](T &t) {
         // Resolves to eight bytes before the image's first byte.
         Le::store(t.placed_record(1), Modinfo_record::name_offset, 0 - t.record_address(1) - 8);
       },
       "Boot image corrupt: module 1: its name lies outside the module information"},
      {"unterminated name at the image end",
       [](T &t) {
         // The name starts on the image's last byte, and that byte is no longer a NUL, so the
         // string would run on past the image. Its start alone is in range; the check has to look
         // for the end as well.
         uint64_t last = t.built.image_end() - 1;
         *t.ram.ptr(t.base + last) = 'x';
         Le::store(t.placed_record(0), Modinfo_record::name_offset, last - t.record_address(0));
       },
       "Boot image corrupt: module 0: its name lies outside the module information"},
      {"command line",
       [](T &t) { Le::store(t.placed_record(2), Modinfo_record::cmdline_offset, 1ull << 40); },
       "Boot image corrupt: module 2: its command line lies outside the module information"},
      {"MD5", [](T &t) { Le::store(t.placed_record(3), Modinfo_record::md5_offset, 1ull << 33); },
       "Boot image corrupt: module 3: an MD5 string lies outside the module information"},
      {"data past the end",
       [](T &t) {
         uint8_t *last_payload = t.placed_record(3);
         Le::store(last_payload, Modinfo_record::size,
                   Le::load(last_payload, Modinfo_record::size) + 0x1000);
       },
       "Boot image corrupt: module 3: its data lies outside the loader image"},
      {"attribute block",
       [](T &t) {
         Le::store(t.placed_record(0), Modinfo_record::attributes_offset, t.built.image_end());
       },
       "Boot image corrupt: module 0: its attribute block lies outside the loader image"},
      {"attribute value past the end",
       [](T &t) {
         uint8_t *rec = t.placed_record(3);
         uint8_t *attrs = rec + Le::load(rec, Modinfo_record::attributes_offset);
         // Index 4 is the first tag, after the "ATTR" mark. With the new tag, the eight bytes
         // after the key length are read as the value length: 01, "nodes1" and the closing 0 make
         // 0x00317365646f6e01.
         attrs[4] = attribute_tag(0, 3);  // an 8-byte value length: far too long
       },
       "Boot image corrupt: module 3: its attribute block lies outside the loader image"},
  };
  for (const Case &c : cases) {
    // An earlier case may have set mod_header or shrunk the size in the image fake; both must be
    // back at their start values.
    SetUp();
    capture.console.text.clear();
    place(request(trio_and_data()));
    c.spoil(*this);
    EXPECT_THROW(init_modules_infos(), Fake::Rebooted) << c.what;
    EXPECT_EQ(output().find(c.message), 0u) << c.what << ": " << output();
  }
}

TEST_F(Modules_test, ReservesModuleInformationAndEachModule) {
  load(request(trio_and_data()));
  // The loader, the module information and four modules. The RAM region is kept in ram_list and
  // does not count here.
  ASSERT_EQ(regions_list.count(), 6u);
  const Region *r = regions_list.begin();
  EXPECT_STREQ(r[0].name, ".bootstrap");
  EXPECT_STREQ(r[1].name, ".modinfo");
  EXPECT_EQ(r[1].type, Region::Boot);
  EXPECT_EQ(r[1].sub_type, 0);
  EXPECT_EQ(r[1].begin(), reinterpret_cast<uint64_t>(mod_header));
  EXPECT_EQ(r[1].end(), modinfo_end - 4);
  for (unsigned i = 0; i < 4; ++i) {
    const Region &m = r[2 + i];
    EXPECT_EQ(m.name, module_region_name) << i;
    EXPECT_EQ(m.type, Region::Boot);
    // The sub type carries the module's index, which ties a region back to its record.
    EXPECT_EQ(m.sub_type, i);
    EXPECT_EQ(m.begin(), original_start(i));
    EXPECT_EQ(m.size(), provider.module_view(i, 0).end - m.begin());
  }
}

// Strings that all lie inside the header would give a ".modinfo" region
// shorter than the header (or none); it still covers the records.
TEST_F(Modules_test, ModinfoRegionCoversTheRecordsWhenTheStringsLieLow) {
  place(request(trio_and_data()));
  uint64_t header = built.header_address;
  // The count is 4, stored little-endian as 04 00 00 and so on, so its second byte is a NUL and
  // reads as an empty string.
  uint64_t nul = header + Modinfo_header::module_count.offset + 1;  // a zero byte of the count
  Le::store(placed_header(), Modinfo_header::cmdline_offset, nul - header);
  for (unsigned i = 0; i < 4; ++i)
    for (Le::Field field : record_string_fields)
      Le::store(placed_record(i), field, nul - record_address(i));
  // place() and start() are called apart, because the records have to be edited between them.
  start();
  // Each string is now the same single NUL, so the end of the strings falls inside the header.
  EXPECT_EQ(modinfo_end, base + nul + 1);
  const Region &r = regions_list.begin()[1];
  EXPECT_STREQ(r.name, ".modinfo");
  EXPECT_EQ(r.begin(), base + header);
  // With four records, the address of record 4 is the first byte after the table. A region's end
  // is its last byte, hence the minus 1.
  EXPECT_EQ(r.end(), base + record_address(4) - 1);
}

TEST_F(Modules_test, ZeroSizeModuleStopsBeforeItsRegion) {
  auto mods = boot_trio();
  mods.insert(mods.begin() + 1, module(Module_kind::Other, "empty", {}));
  place(request(mods));
  // Must not throw: a size of zero passes the range checks and is refused only at reservation.
  init_modules_infos();
  EXPECT_THROW(provider.reserve_regions(), Fake::Rebooted);
  EXPECT_EQ(output(),
            "Module 1 'empty' empty, modules must not have zero size.\n" + reboot_prompt_text);
  ASSERT_EQ(regions_list.count(), 2u);  // .modinfo and module 0
  EXPECT_EQ(regions_list.begin()[1].sub_type, 0);
}

// A "compress" value names an algorithm the loader has, and the module must
// unpack to something: checked with the regions, before anything is read.
TEST_F(Modules_test, CompressedModulesTheLoaderCannotUnpackStopAtReservation) {
  struct Case {
    const char *what;
    // A std::string rather than a C string, so that a value can contain a NUL.
    std::string value;
    uint64_t unpacked_size;
    const char *message;
  };
  // In messages, bytes that do not print appear as \x and two hex digits, and so do the backslash
  // (5c) and the quote (27), which keeps the quoted value unambiguous. The 4 after the newline's
  // \x0a is an ordinary character of the value.
  const Case cases[] = {
      {"unknown algorithm", "gzip", 0x2000,
       "Module 3 'config.txt': unknown compression 'gzip' (the loader unpacks lz4 and zstd)\n"},
      {"case matters", "ZSTD", 0x2000,
       "Module 3 'config.txt': unknown compression 'ZSTD' (the loader unpacks lz4 and zstd)\n"},
      {"unpacks to nothing", "zstd", 0,
       "Module 3 'config.txt': compressed, but its uncompressed size is 0\n"},
      {"a known name and a NUL", std::string("zstd\0", 5), 0x2000,
       "Module 3 'config.txt': unknown compression 'zstd\\x00' (the loader unpacks lz4 and "
       "zstd)\n"},
      {"bytes that do not print", "l\\z\x7f'\n4", 0x2000,
       "Module 3 'config.txt': unknown compression 'l\\x5cz\\x7f\\x27\\x0a4' (the loader unpacks "
       "lz4 and zstd)\n"},
      {"stored is spelled in lower case", "NONE", 0x2000,
       "Module 3 'config.txt': unknown compression 'NONE' (the loader unpacks lz4 and zstd)\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The previous case stopped partway through reservation, so its regions and header pointer are
    // cleared first.
    SetUp();
    capture.console.text.clear();
    auto mods = boot_trio();
    mods.push_back(
        module(Module_kind::Other, "config.txt", pattern(0x100, 9), "", {{"compress", c.value}}));
    mods.back().packed = bootimage::Module_input::Packed{c.unpacked_size, std::string(32, 'a')};
    place(request(mods));
    init_modules_infos();
    EXPECT_THROW(provider.reserve_regions(), Fake::Rebooted);
    EXPECT_EQ(output(), c.message + reboot_prompt_text);
  }
}

TEST_F(Modules_test, ModuleCountUsesTheLow32Bits) {
  place(request(trio_and_data()));
  init_modules_infos();
  // Changed after the checks have run, so the limit of 256 modules does not come into play. The
  // low half is 2 and the high half 5.
  Le::store(mod_header, Modinfo_header::module_count, 0x500000002ull);
  EXPECT_EQ(provider.module_count(), 2u);
  EXPECT_EQ(provider.lookup_module(Module_kind::Roottask, 0), -1);  // record 2 not counted
  EXPECT_EQ(provider.lookup_module(Module_kind::Zorbin, 0), 1);
}

// Another writer may put the module attribute blocks anywhere in the
// loaded image, also below the header: the loader reads them there.
TEST_F(Modules_test, AttributeBlocksBeforeTheHeaderAreRead) {
  auto mods = boot_trio();
  // Inserted ahead of the trio's own Zorbin module, giving the order kernel, zorbin-b, zorbin,
  // root task. The first Zorbin record serves node 1 and the second node 0, so the lookups below
  // come out right only if both blocks are read.
  mods.insert(mods.begin() + 1, module(Module_kind::Zorbin, "zorbin-b", Fake::tiny_elf(0x800, 5),
                                       "", {{"nodes", "1"}}));
  mods[2].attributes = {{"nodes", "0"}};
  mods[3].attributes = {{"reloc", "y"}};
  bootimage::Build_request r = request(mods);
  r.attribute_blocks_before_header = true;
  load(r);
  for (unsigned i : {1u, 2u, 3u})
    ASSERT_LT(provider.module_view(i, 0).attributes, mod_header) << i;
  EXPECT_EQ(provider.lookup_module(Module_kind::Zorbin, 0), 2);
  EXPECT_EQ(provider.lookup_module(Module_kind::Zorbin, 1), 1);
  const uint8_t *value;
  uint64_t length;
  ASSERT_TRUE(find_attribute(provider.module_view(3, 1).attributes, "reloc", 5, &value, &length));
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(value), length), "y");
  EXPECT_EQ(output(), "");
}

// "nodes" values as lookup_module reads them from a root task's block.
TEST_F(Modules_test, NodesValues) {
  struct Case {
    std::string value;
    std::set<uint32_t> serves;  // among nodes 0 to 7
    const char *invalid;        // the reported segment, or null
  };
  const std::set<uint32_t> all = {0, 1, 2, 3, 4, 5, 6, 7};
  // Segments are separated by colons. A missing number counts as 0: "-2" is 0 to 2, ":4" is nodes
  // 0 and 4, and "3-" is 3 to 0, an empty range but not an error. 4294967301 is 2^32 + 5. A NUL
  // after the last colon is accepted, one directly after a digit is not.
  const Case cases[] = {
      {"0-3:5", {0, 1, 2, 3, 5}, nullptr},
      {"2:", {2}, nullptr},
      {std::string("1:\0", 3), {1}, nullptr},
      {":4", {0, 4}, nullptr},
      {"7", {7}, nullptr},
      {"-2", {0, 1, 2}, nullptr},
      {"3-", {}, nullptr},
      {"", all, nullptr},
      {"4294967301", {5}, nullptr},  // wraps to 5
      {"x", {}, "x"},
      {"1-2-3", {}, "1-2-3"},
      {"1x", {}, "1x"},
      {std::string("6\0", 2), {}, "6"},
      {"5:1x", {5}, "1x"},  // node 5 matches before the bad segment is reached
  };
  for (const Case &c : cases) {
    capture.console.text.clear();
    auto mods = boot_trio();
    // Built by hand to control each byte: tag 0x80 for one-byte lengths, the key length 5, then
    // the value length. The 0 pushed last ends the block.
    std::vector<uint8_t> block = {0x80, 5, static_cast<uint8_t>(c.value.size())};
    block.insert(block.end(), {'n', 'o', 'd', 'e', 's'});
    block.insert(block.end(), c.value.begin(), c.value.end());
    block.push_back(0);
    mods[2].raw_attributes = block;
    place(request(mods));
    init_modules_infos();
    std::set<uint32_t> served;
    for (uint32_t node = 0; node < 8; ++node) {
      long found = provider.lookup_module(Module_kind::Roottask, node);
      if (found >= 0) {
        EXPECT_EQ(found, 2) << c.value;
        served.insert(node);
      }
    }
    EXPECT_EQ(served, c.serves) << c.value;
    // Every node that gets as far as the bad segment may report it, so only the first line is
    // compared. For a valid value there must be no output at all.
    std::string out = output();
    if (c.invalid)
      EXPECT_EQ(out.substr(0, out.find('\n') + 1),
                std::string("Invalid 'nodes' range: ") + c.invalid + "\n")
          << c.value;
    else
      EXPECT_EQ(out, "") << c.value;
  }
}

TEST_F(Modules_test, LookupTakesTheFirstRecordOfTheKindThatServesTheNode) {
  auto mods = boot_trio();
  mods.push_back(module(Module_kind::Roottask, "second", Fake::tiny_elf(), "", {{"nodes", "0-1"}}));
  mods.push_back(module(static_cast<Module_kind>(0xb), "flagged", Fake::tiny_elf()));
  // Node 1 is served by records 2 and 3, and the lower index wins. Node 0 appears only in record
  // 2's second "nodes", which is ignored, so the lookup moves on to record 3.
  mods[2].attributes = {{"nodes", "1"}, {"nodes", "0"}};  // only the first counts
  place(request(mods));
  init_modules_infos();
  EXPECT_EQ(provider.lookup_module(Module_kind::Kernel, 0), 0);
  EXPECT_EQ(provider.lookup_module(Module_kind::Roottask, 1), 2);
  EXPECT_EQ(provider.lookup_module(Module_kind::Roottask, 0), 3);
  // Bits above the kind are ignored: flags 0xb is a root task serving all.
  EXPECT_EQ(provider.lookup_module(Module_kind::Roottask, 2), 4);
  EXPECT_EQ(provider.lookup_module(Module_kind::Other, 0), -1);
}

// Records with 2-byte and 8-byte length fields are stepped over correctly.
TEST_F(Modules_test, AttributeTagsWithWiderLengths) {
  std::vector<uint8_t> block;
  auto add = [&](uint8_t tag, const std::string &key, const std::string &value) {
    block.push_back(tag);
    // Bits 0 and 1 of the tag give the key length's width as a power of two, bits 2 and 3 the
    // value length's. So 0x85 means two bytes each, 0x8f eight each and 0x80 one each; a length of
    // 300 is stored as 2c 01.
    unsigned kw = 1u << (tag & 3), vw = 1u << ((tag >> 2) & 3);
    for (unsigned i = 0; i < kw; ++i)
      block.push_back(static_cast<uint8_t>(key.size() >> (8 * i)));
    for (unsigned i = 0; i < vw; ++i)
      block.push_back(static_cast<uint8_t>(value.size() >> (8 * i)));
    block.insert(block.end(), key.begin(), key.end());
    block.insert(block.end(), value.begin(), value.end());
  };
  add(0x85, "wide", std::string(300, 'w'));
  // The key begins with "nodes" but is longer, so it must not be taken for it: the lookup for node
  // 9 below finds nothing.
  add(0x8f, "nodes-ish", "9");
  add(0x80, "nodes", "3");
  add(0x80, "reloc", "y");
  // The other bits are set on purpose: bit 7 alone decides, and "after" must stay out of reach.
  block.push_back(0x7f);  // bit 7 clear ends the block
  add(0x80, "after", "end");
  auto mods = boot_trio();
  mods[2].raw_attributes = block;
  place(request(mods));
  init_modules_infos();

  Module_view v = provider.module_view(2, 0);
  ASSERT_NE(v.attributes, nullptr);
  const uint8_t *value = nullptr;
  uint64_t length = 0;
  ASSERT_TRUE(find_attribute(v.attributes, "nodes-ish", 9, &value, &length));
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(value), length), "9");
  ASSERT_TRUE(find_attribute(v.attributes, "wide", 4, &value, &length));
  EXPECT_EQ(length, 300u);
  ASSERT_TRUE(find_attribute(v.attributes, "reloc", 5, &value, &length));
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(value), length), "y");
  EXPECT_FALSE(find_attribute(v.attributes, "after", 5, &value, &length));
  // Keys match by exact length and case, so neither a prefix nor another spelling finds "nodes". A
  // null block simply has no attributes.
  EXPECT_FALSE(find_attribute(v.attributes, "node", 4, &value, &length));
  EXPECT_FALSE(find_attribute(v.attributes, "NODES", 5, &value, &length));
  EXPECT_FALSE(find_attribute(nullptr, "nodes", 5, &value, &length));

  // Node 3 comes from the third record, which is reached only if both wider records were stepped
  // over by their exact sizes.
  EXPECT_EQ(provider.lookup_module(Module_kind::Roottask, 3), 2);
  EXPECT_EQ(provider.lookup_module(Module_kind::Roottask, 9), -1);
}

// "compress=none", as the image tool's list file writes a stored module, is
// no compression at all: the module is reserved and viewed as stored.
TEST_F(Modules_test, CompressNoneIsAStoredModule) {
  auto mods = boot_trio();
  mods.push_back(
      module(Module_kind::Other, "config.txt", pattern(0x1001, 9), "", {{"compress", "none"}}));
  place(request(mods));
  init_modules_infos();
  // Must return normally, where an unknown algorithm name would stop the loader.
  provider.reserve_regions();
  Module_view v = provider.module_view(3, 0);
  EXPECT_FALSE(v.compressed);
  // An odd size shows that the view ends at the module's last byte and is not rounded up to a
  // page.
  EXPECT_EQ(v.end - v.start, 0x1001u);
  EXPECT_EQ(memcmp(reinterpret_cast<const void *>(v.start), pattern(0x1001, 9).data(), 0x1001), 0);
  EXPECT_EQ(output(), "");
}

}  // namespace
