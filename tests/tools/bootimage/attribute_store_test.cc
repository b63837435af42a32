/*
 * Checks the store of key and value records in three ways: reading back what was appended, finding
 * a repeated key, and editing in place. Each test runs a table of cases, builds its store through
 * store_of and compares it as a list of views, so order and duplicates count. The raw bytes are
 * compared too, because the image takes short records exactly as the store holds them.
 */
#include "bootimage/attribute_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bootimage/error.h"
#include "bootimage/image_writer.h"
#include "fakes/attribute_views.h"
#include "fakes/bytes.h"

using namespace bootimage;
using Fake::attribute_views;
using Fake::Bytes;

namespace {

Attribute_store store_of(const std::vector<Attribute_view> &list) {
  Attribute_store s;
  for (const Attribute_view &a : list)
    s.push_back(a);
  return s;
}

// What goes in comes out in order; short records are the image's bytes, and
// longer ones are kept (with wider length fields) until a block is written.
TEST(Attribute_store, GivesBackWhatWasStored) {
  // 300 does not fit a length field of one byte and 70000 does not fit one of two bytes, so the
  // two strings ask for ever wider length fields.
  const std::string long_value(300, 'v'), huge_key(70000, 'k');
  const struct {
    const char *what;
    std::vector<Attribute_view> attributes;
    Bytes bytes;  // empty: not checked
    bool fits_the_image;
  } cases[] = {
      {"none", {}, {}, true},
      {"short ones",
       {{"nodes", "0"}, {"reloc", ""}},
       {0x80, 5, 1, 'n', 'o', 'd', 'e', 's', '0', 0x80, 5, 0, 'r', 'e', 'l', 'o', 'c'},
       true},
      {"an empty key", {{"", "x"}}, {0x80, 0, 1, 'x'}, true},
      {"a value of 300 bytes", {{"a", "b"}, {"k", long_value}, {"c", "d"}}, {}, false},
      {"a key of 70000 bytes", {{huge_key, "v"}}, {}, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Attribute_store s = store_of(c.attributes);
    EXPECT_EQ(s.size(), c.attributes.size());
    EXPECT_EQ(attribute_views(s), c.attributes);
    // The "none" case also has empty bytes and skips this comparison; the size check below still
    // holds it to zero bytes.
    if (!c.bytes.empty()) {
      EXPECT_EQ(s.bytes(), c.bytes);
    }
    // stored_size is asked per attribute and must add up to the real size: "nodes=0" takes 9 bytes
    // and "reloc=" 8, together 17.
    uint64_t stored = 0;
    for (const Attribute_view &a : c.attributes)
      stored += Attribute_store::stored_size(a);
    EXPECT_EQ(s.bytes().size(), stored);
    EXPECT_EQ(!s.first_too_long(), c.fits_the_image);
    if (c.fits_the_image) {
      // The block adds five bytes around the records, so the 17 bytes of the "short ones" case
      // make a block of 22.
      EXPECT_EQ(encode_attribute_block(s).size(), 4 + s.bytes().size() + 1);
    } else {
      EXPECT_THROW(encode_attribute_block(s), Error);
    }
  }
}

// The key reported is the smallest one given twice, whatever the order,
// and keys compare with their whole length.
TEST(Attribute_store, FindsTheSmallestRepeatedKey) {
  const std::string long_key(300, 'k');
  const struct {
    std::vector<Attribute_view> attributes;
    const char *repeated;  // null: none
  } cases[] = {
      {{}, nullptr},
      {{{"a", "1"}, {"b", "1"}}, nullptr},
      {{{"a", "1"}, {"ab", "1"}, {"ba", "1"}}, nullptr},
      {{{"b", "1"}, {"a", "2"}, {"b", "3"}}, "b"},
      {{{"z", ""}, {"a", ""}, {"z", ""}, {"m", ""}, {"a", ""}}, "a"},
      {{{"", "1"}, {"x", "2"}, {"", "3"}}, ""},
      {{{long_key, "1"}, {"k", "2"}, {long_key, "3"}}, long_key.c_str()},
  };
  for (const auto &c : cases) {
    const Attribute_store s = store_of(c.attributes);
    std::optional<std::string_view> found = s.repeated_key();
    // Null and "" differ here: a repeated empty key is a find. The presence is asserted first
    // because the next step dereferences the optional.
    ASSERT_EQ(found.has_value(), c.repeated != nullptr) << (c.repeated ? c.repeated : "none");
    if (c.repeated) {
      EXPECT_EQ(*found, c.repeated);
    }
  }
}

// Changing or dropping one key leaves the records around it as they were,
// also when the new value comes from the store itself.
TEST(Attribute_store, EditsLeaveTheOtherRecords) {
  const std::string long_value(300, 'v');
  const std::vector<Attribute_view> start = {
      {"a", "1"}, {"compress", "zstd:19"}, {"b", "2"}, {"compress", "x"}, {"c", "3"}};
  const struct {
    const char *what;
    // A plain function pointer is enough, since the lambdas capture nothing and work on the store
    // they are given.
    void (*edit)(Attribute_store &);
    std::vector<Attribute_view> result;
  } cases[] = {
      {"a shorter value",
       [](Attribute_store &s) { s.set_value("compress", "lz4"); },
       {{"a", "1"}, {"compress", "lz4"}, {"b", "2"}, {"compress", "x"}, {"c", "3"}}},
      {"a longer value",
       [](Attribute_store &s) { s.set_value("a", "12345"); },
       {{"a", "12345"}, {"compress", "zstd:19"}, {"b", "2"}, {"compress", "x"}, {"c", "3"}}},
      {"a value from the store",
       [](Attribute_store &s) { s.set_value("c", *s.find("compress")); },
       {{"a", "1"}, {"compress", "zstd:19"}, {"b", "2"}, {"compress", "x"}, {"c", "zstd:19"}}},
      {"an unknown key",
       [](Attribute_store &s) { s.set_value("d", "4"); },
       {{"a", "1"}, {"compress", "zstd:19"}, {"b", "2"}, {"compress", "x"}, {"c", "3"}}},
      {"every record of a key",
       [](Attribute_store &s) { s.remove("compress"); },
       {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
      {"the first and the last",
       [](Attribute_store &s) {
         s.remove("a");
         s.remove("c");
       },
       {{"compress", "zstd:19"}, {"b", "2"}, {"compress", "x"}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Attribute_store s = store_of(start);
    c.edit(s);
    EXPECT_EQ(attribute_views(s), c.result);
    EXPECT_EQ(s.size(), c.result.size());
    // Comparing with a freshly built store shows that an edit leaves no gap or stale length
    // behind, which the views alone could miss.
    EXPECT_EQ(s.bytes(), store_of(c.result).bytes());
  }
  Attribute_store s = store_of(start);
  // With two "compress" records find gives the first one, and a mere prefix of a key finds
  // nothing.
  EXPECT_EQ(s.find("compress"), std::optional<std::string_view>("zstd:19"));
  EXPECT_EQ(s.find("comp"), std::nullopt);
  // The new value needs the wider record form, so "c" behind it moves and must still be found.
  s.set_value("b", long_value);
  EXPECT_EQ(s.find("b"), std::optional<std::string_view>(long_value));
  EXPECT_EQ(s.find("c"), std::optional<std::string_view>("3"));
}

}  // namespace
