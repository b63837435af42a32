/*
 * Checks that the compression table, the texts made from it and the parser of compression values
 * agree. The first test reads the built manual page and completion script from the build
 * directory, so the build must have produced them before it runs. Both tests walk the same table,
 * so a new entry is covered without a new case.
 */
#include "bootimage/compression_choice.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "bootimage/error.h"

using namespace bootimage;

namespace {

// A file that cannot be opened gives an empty string, not an error, so callers must check for
// that.
std::string file_text(const std::string &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

// The help text, the manual page and the completion the build fills in
// name every algorithm of the table with its default level.
TEST(Compression_choice, TextsNameEveryAlgorithmOfTheTable) {
  const std::string build = std::string(TEST_BINARY_DIR) + "/tools/bootimage/";
  const std::string manual = file_text(build + "bootimage.1");
  const std::string completion = file_text(build + "bootimage.bash-completion");
  // Stop here on a missing manual: the next check looks for absent text and would pass on an empty
  // string.
  ASSERT_FALSE(manual.empty());
  EXPECT_FALSE(contains(manual, "COMPRESSION CHOICES"));
  EXPECT_TRUE(contains(manual, compression_manual()));
  EXPECT_TRUE(contains(completion, "compgen -W \"" + compression_values() + "\""));
  // The five characters of " none" must end the list, so "none" comes last, after at least one
  // space.
  EXPECT_EQ(compression_values().substr(compression_values().size() - 5), " none");
  for (const Compression_algorithm &a : compression_algorithms) {
    SCOPED_TRACE(a.name());
    // The parenthesis stays open because more text may follow the number.
    const std::string level = "(level " + std::to_string(a.default_level);
    EXPECT_TRUE(contains(compression_help(), std::string(a.name()) + " " + level));
    EXPECT_TRUE(contains(compression_manual(), std::string(".B ") + a.name() + "\n" + level));
    // The added spaces make this a whole-word match, even for the first and last value.
    EXPECT_TRUE(contains(" " + compression_values() + " ", std::string(" ") + a.name() + " "));
    if (a.max_input) {
      EXPECT_TRUE(contains(compression_help(), "at most " + std::to_string(a.max_input)));
    }
  }
}

// Each algorithm by its name, with its levels from 1 to its maximum; any
// other value is refused, and the message lists what there is.
TEST(Compression_choice, ValuesChooseAnAlgorithmAndLevel) {
  for (const Compression_algorithm &a : compression_algorithms) {
    SCOPED_TRACE(a.name());
    const std::string name = a.name();
    Compression_choice c = parse_compression(name, "x");
    EXPECT_TRUE(c.compress);
    EXPECT_EQ(c.algorithm, a.id);
    EXPECT_EQ(c.level_or_default(), a.default_level);
    EXPECT_EQ(parse_compression(name + ":1", "x").level, 1);
    EXPECT_EQ(parse_compression(name + ":" + std::to_string(a.max_level), "x").level, a.max_level);
    // Just below and just above the range, nothing after the colon, and a number with trailing
    // text.
    for (const std::string &level :
         {std::string("0"), std::to_string(a.max_level + 1), std::string(""), std::string("3x")}) {
      try {
        parse_compression(name + ":" + level, "m.list:2: compress");
        // Reached only if the parser accepted the level; the loop still goes on to the next one.
        ADD_FAILURE() << level;
      } catch (const Error &e) {
        EXPECT_EQ(std::string(e.what()), "m.list:2: compress: compression level '" + level +
                                             "' of " + name + " must be 1 to " +
                                             std::to_string(a.max_level));
      }
    }
  }
  EXPECT_FALSE(parse_compression("none", "x").compress);
  try {
    parse_compression("gzip", "m.list:2: compress");
    ADD_FAILURE();
  } catch (const Error &e) {
    // The names are spelled out here, not read from the table, so a change to the listed
    // algorithms must be made here too.
    EXPECT_EQ(std::string(e.what()),
              "m.list:2: compress: unknown compression 'gzip' (zstd, lz4 or none, optionally "
              "with :LEVEL)");
  }
}

}  // namespace
