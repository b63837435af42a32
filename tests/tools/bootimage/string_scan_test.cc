/*
 * Checks that scan_strings finds the NUL-terminated string at each requested address and returns
 * the results in the order of the request. Flat_image supplies the memory: file bytes from address
 * 0, then an optional zero-filled tail.
 */
#include "bootimage/string_scan.h"

#include <gtest/gtest.h>

#include "fakes/flat_image.h"

using namespace bootimage;
using Fake::Flat_image;

namespace {

// A thousand strings that all lie inside one long string cost one search
// through it, not a thousand.
TEST(String_scan, StringsInsideOneLongStringAreSearchedOnce) {
  std::vector<uint8_t> data(1 << 20, 'x');
  data.back() = 0;
  Flat_image img(data);
  std::vector<uint64_t> addresses;
  // The product reaches 999 * 7919 = 7911081, so the modulo wraps several times and the addresses
  // jump back.
  for (uint64_t i = 0; i < 1000; ++i)
    addresses.push_back((i * 7919) % (data.size() - 1));  // not in address order
  uint64_t searched = 0;
  std::vector<String_scan> s = scan_strings(img.memory, addresses, &searched);
  for (size_t i = 0; i < addresses.size(); ++i) {
    ASSERT_TRUE(s[i].readable) << i;
    ASSERT_EQ(s[i].text.size(), data.size() - 1 - addresses[i]) << i;
  }
  // One pass over the data is the limit; a separate search per address would add up to hundreds of
  // millions of bytes.
  EXPECT_LE(searched, data.size());
}

TEST(String_scan, EndsAsTheFirmwareLaysOutMemory) {
  struct Case {
    const char *what;
    std::vector<uint8_t> data;
    uint64_t zero_tail, address;
    bool readable;
    std::string text;
  };
  const Case cases[] = {
      {"a NUL in the file", {'a', 'b', 0, 'c'}, 0, 0, true, "ab"},
      {"the NUL itself", {'a', 0}, 0, 1, true, ""},
      {"ends with the file data, zeros follow", {'a', 'b'}, 16, 0, true, "ab"},
      {"in the zero-filled memory", {'a', 'b'}, 16, 5, true, ""},
      {"no NUL before the image ends", {'a', 'b'}, 0, 0, false, ""},
      {"outside the image", {'a', 0}, 16, 18, false, ""},
  };
  for (const Case &c : cases) {
    // Two file bytes and a tail of 16 make an image of 18 bytes, so address 18 is the first one
    // outside.
    Flat_image img(c.data, c.zero_tail);
    String_scan s = scan_strings(img.memory, {c.address})[0];
    EXPECT_EQ(s.readable, c.readable) << c.what;
    EXPECT_EQ(std::string(s.text), c.text) << c.what;
    EXPECT_EQ(s.problem.empty(), c.readable) << c.what;
  }
}

}  // namespace
