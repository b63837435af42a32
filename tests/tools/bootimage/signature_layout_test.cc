#include "bootimage/signature_layout.h"

#include <gtest/gtest.h>

#include <functional>

#include "bootimage/error.h"
#include "bootimage/image_writer.h"
#include "fakes/image_in_memory.h"
#include "fakes/image_requests.h"
#include "fakes/signature_stand_in.h"

using namespace bootimage;
using Pe::Win_certificate;

namespace {

std::vector<uint8_t> unsigned_image() {
  return Fake::build_image(nullptr, Fake::request(Fake::boot_trio())).bytes;
}

// Gives the place of the directory entry inside the headers, not the place of the certificate
// table that the entry refers to.
uint64_t directory(const std::vector<uint8_t> &bytes) {
  return parse_pe(bytes, "test").data_directory(Pe::certificate_directory);
}

std::vector<uint8_t> fake_signed(std::vector<uint8_t> bytes) {
  return Fake::with_stand_in_signature(std::move(bytes));
}

// For the certificate table, unlike other PE directories, this field holds a file offset and not
// an address in memory, so it can index the bytes directly.
uint64_t table_offset(const std::vector<uint8_t> &b) {
  return Le::load(&b[directory(b)], Pe::Data_directory::virtual_address);
}
// Changes only what the directory claims. The certificate entry itself stays where it is, which is
// how the cases below make the two disagree.
void set_table(std::vector<uint8_t> &b, uint64_t offset, uint64_t size) {
  Le::store(&b[directory(b)], Pe::Data_directory::virtual_address, offset);
  Le::store(&b[directory(b)], Pe::Data_directory::size, size);
}
// A field of the first certificate table entry.
void set_entry(std::vector<uint8_t> &b, Le::Field field, uint64_t value) {
  Le::store(&b[table_offset(b)], field, value);
}
void set_optional_header(std::vector<uint8_t> &b, Le::Field field, uint64_t value) {
  Le::store(&b[parse_pe(b, "test").optional_header], field, value);
}

Signature_layout layout_of(const std::vector<uint8_t> &bytes) {
  return read_signature_layout(bytes, parse_pe(bytes, "test"));
}

TEST(Signature_layout, SoundImagesHaveNoProblems) {
  std::vector<uint8_t> plain = unsigned_image();
  Signature_layout u = layout_of(plain);
  EXPECT_TRUE(u.problems.empty()) << u.problems.front();
  EXPECT_FALSE(u.is_signed());
  // The sections reach the end of an unsigned file, so a signature's table starts right there, as
  // the entry offset checked below shows.
  EXPECT_EQ(u.sections_end, plain.size());

  std::vector<uint8_t> signed_bytes = fake_signed(plain);
  // Makes sure that a checksum is stored, so the clean result below includes one that has to
  // match.
  ASSERT_NE(parse_pe(signed_bytes, "test").checksum, 0u);
  Signature_layout s = layout_of(signed_bytes);
  EXPECT_TRUE(s.problems.empty()) << s.problems.front();
  EXPECT_TRUE(s.is_signed());
  EXPECT_TRUE(s.covers_whole_file());
  ASSERT_EQ(s.entries.size(), 1u);
  EXPECT_EQ(s.entries[0].offset, plain.size());
  // With the 8-byte entry header this makes 108 bytes, padded to 112 (0x70) for the table. The
  // cases of the next test are built on these numbers.
  EXPECT_EQ(s.entries[0].data_size, 100u);
  EXPECT_EQ(s.entries[0].data, signed_bytes.data() + plain.size() + Win_certificate::size);
}

// Each fault of a signed (or, where it says so, unsigned) image: the
// problem reported and how many bytes no signature would cover.
TEST(Signature_layout, ReportsEveryBreachOfThePeRules) {
  struct Case {
    const char *what;
    bool sign;
    std::function<void(std::vector<uint8_t> &)> spoil;
    const char *problem;
    uint64_t uncovered;
  };
  // In the gap case the headers claim to end at 0x800 while the first section starts at 0x1000,
  // which leaves 0x800, or 2048, bytes to no one.
  const Case cases[] = {
      {"bytes behind the table", true, [](auto &b) { b.resize(b.size() + 16, 0x55); },
       "16 bytes follow the certificate table; no signature covers them", 16},
      {"table not 8-byte aligned", true,
       [](auto &b) {
         // The offset is read before the insert. The four new bytes push the table from t to t +
         // 4, and the directory, which lies before it, is then pointed at the new place.
         uint64_t t = table_offset(b);
         b.insert(b.begin() + static_cast<ptrdiff_t>(t), 4, 0);
         set_table(b, t + 4, 112);
       },
       "does not start on an 8-byte boundary", 0},
      {"table reaching past the file", true, [](auto &b) { set_table(b, table_offset(b), 120); },
       "reaches past the end of the file", 0},
      {"table over section data", true, [](auto &b) { set_table(b, table_offset(b) - 0x200, 112); },
       "overlaps the headers or section data", 0},
      {"wrong revision", true, [](auto &b) { set_entry(b, Win_certificate::revision, 0x100); },
       "revision 0x100, expected 0x200", 0},
      {"not a PKCS#7 entry", true,
       [](auto &b) { set_entry(b, Win_certificate::certificate_type, 1); },
       "type 0x1 is not a PKCS#7 signature", 0},
      {"entry longer than the table", true,
       [](auto &b) { set_entry(b, Win_certificate::length, 113); },
       "length 113 does not fit the table", 0},
      {"entry shorter than its header", true,
       [](auto &b) { set_entry(b, Win_certificate::length, 4); }, "length 4 does not fit the table",
       0},
      {"table size not the padded entries", true,
       [](auto &b) {
         // 108 is the entry without its padding. The file loses the same four bytes, so the table
         // still ends with the file and only the missing padding is at fault.
         set_table(b, table_offset(b), 108);
         b.resize(b.size() - 4);
       },
       "take 0x70 bytes, the table 0x6c", 0},
      {"stale checksum", true, [](auto &b) { b[0x1010] ^= 1; }, "does not match the file's", 0},
      {"offset without size", false, [](auto &b) { set_table(b, 0x1000, 0); },
       "has the offset 0x1000 but no size", 0},
      {"gap after the headers", false,
       [](auto &b) { set_optional_header(b, Pe::Optional_header::size_of_headers, 0x800); },
       "2048 bytes at 0x800 lie outside the headers and every section", 0x800},
      {"no certificate table directory", false,
       [](auto &b) { set_optional_header(b, Pe::Optional_header::number_of_rva_and_sizes, 4); },
       "4 data directories, none for the certificate table", 0},
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> bytes = c.sign ? fake_signed(unsigned_image()) : unsigned_image();
    c.spoil(bytes);
    Signature_layout l = layout_of(bytes);
    // Stops here on an empty list, because the message below takes its first element.
    ASSERT_FALSE(l.problems.empty()) << c.what;
    bool found = false;
    // One change can break several rules, so the expected problem may stand anywhere in the list.
    for (const std::string &p : l.problems)
      found |= p.find(c.problem) != std::string::npos;
    EXPECT_TRUE(found) << c.what << ": " << l.problems.front();
    EXPECT_EQ(l.uncovered_bytes, c.uncovered) << c.what;
  }
}

TEST(Signature_layout, RemovingTheSignatureGivesTheUnsignedImageBack) {
  std::vector<uint8_t> plain = unsigned_image();
  // Comparing all bytes also shows that the directory entry and the checksum are back to their
  // unsigned values.
  EXPECT_EQ(without_signature(fake_signed(plain)), plain);
  EXPECT_EQ(without_signature(plain), plain);

  std::vector<uint8_t> misplaced = fake_signed(plain);
  // The table now claims to start 0x200 bytes inside the section data. Cutting there would lose
  // part of the image, so an exception is expected.
  set_table(misplaced, table_offset(misplaced) - 0x200, 112);
  EXPECT_THROW(without_signature(misplaced), Error);
}

}  // namespace
