#include "bootimage/pe_image.h"

#include <gtest/gtest.h>

#include <vector>

#include "bootimage/image_writer.h"
#include "fakes/bytes.h"
#include "fakes/image_in_memory.h"
#include "fakes/image_requests.h"
#include "fakes/synthetic_template.h"

using namespace bootimage;

namespace {

// The PE checksum the plain way, apart from the tool's code: one 16-bit
// little-endian word at a time, the four bytes of the checksum field as
// zero, an odd last byte as a word of its own, the carry out of 16 bits
// added back at once, and the file size added at the end.
uint32_t reference_checksum(const std::vector<uint8_t> &b, uint64_t field) {
  uint32_t sum = 0;
  for (size_t i = 0; i < b.size(); i += 2) {
    uint32_t low = b[i], high = i + 1 < b.size() ? b[i + 1] : 0;
    if (i >= field && i < field + 4)
      low = high = 0;
    sum += low | high << 8;
    sum = (sum & 0xffff) + (sum >> 16);
  }
  return sum + static_cast<uint32_t>(b.size());
}

// Worked out by hand: the words 0x0201 and 0x0403, the field, 0xffff twice
// (each carry comes back in: 0x0604 stays), the odd byte 0x05, and 13 bytes.
TEST(Pe_checksum, MatchesASumWorkedOutByHand) {
  const std::vector<uint8_t> file = {0x01, 0x02, 0x03, 0x04, 0xaa, 0xbb, 0xcc,
                                     0xdd, 0xff, 0xff, 0xff, 0xff, 0x05};
  EXPECT_EQ(reference_checksum(file, 4), 0x616u);
  EXPECT_EQ(pe_checksum(file, 4), 0x616u);
}

// Built images (the stored field set or not, an odd file size), whole and
// summed piece by piece out of order as the streaming writer does.
TEST(Pe_checksum, MatchesThePlainSumOverWholeImages) {
  std::vector<uint8_t> tmpl = Fake::synthetic_template();
  const Pe_image pe = parse_pe(tmpl, "template");
  const uint64_t field = pe.checksum_offset();
  Fake::put(tmpl, pe.optional_header, Pe::Optional_header::checksum, 0x1234);
  Built_image built = Fake::build_image(&tmpl, Fake::request(Fake::boot_trio()));
  ASSERT_EQ(parse_pe(built.bytes, "image").checksum_offset(), field);
  // The writer refreshes a template's non-zero checksum over the whole file.
  EXPECT_EQ(Fake::get(built.bytes, pe.optional_header, Pe::Optional_header::checksum),
            reference_checksum(built.bytes, field));

  std::vector<uint8_t> odd = built.bytes;
  odd.push_back(0x5a);
  std::vector<uint8_t> ones(0x20001, 0xff);  // carries in every word
  for (const std::vector<uint8_t> *file : {&built.bytes, &odd, &ones}) {
    SCOPED_TRACE(file->size());
    const uint32_t expected = reference_checksum(*file, field);
    EXPECT_EQ(pe_checksum(*file, field), expected);

    const size_t cut1 = field + 2, cut2 = 0x1000;  // the first cut inside the field
    ASSERT_LT(cut1, cut2);
    Pe_checksum tail(field), rest(field);
    tail.add(file->data() + cut2, file->size() - cut2, cut2);
    rest.add(file->data() + cut1, cut2 - cut1, cut1);
    rest.add(file->data(), cut1, 0);
    rest.add(tail);
    EXPECT_EQ(rest.value(file->size()), expected);
  }
}

}  // namespace
