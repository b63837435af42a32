/*
 * Runs the tool's build and extract commands on images made in a temporary workspace and compares
 * exit status, error text and the bytes written. One test chooses modules by index and by name;
 * the other damages compressed data and checks that the workspace stays as it was. Every image
 * must build cleanly before extraction says anything, so the build's status is checked first.
 */
#include "bootimage/extract_command.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "boot_modules/image_format.h"
#include "bootimage/image_reader.h"
#include "fakes/bytes.h"
#include "fakes/tool_workspace.h"

using namespace bootimage;
using namespace Fake;

namespace {

// An image with two modules named "same" (from two directories) and one
// named "0".
struct Named_image : Tool_workspace {
  // The modules end up as 0 test_kernel, 1 a/same, 2 "0" and 3 b/same, and the cases in the test
  // below rely on this order. The patterns differ in length and seed, so the extracted bytes tell
  // which module was taken.
  Named_image() {
    std::filesystem::create_directory(dir.file("a"));
    std::filesystem::create_directory(dir.file("b"));
    dir.write("a/same", pattern(100, 5));
    dir.write("b/same", pattern(200, 6));
    dir.write("0", pattern(300, 7));
    Outcome b = run_tool(
        {"build", "-t", tmpl, "-o", f("image.efi"), "--date", "0", "--kernel", f("test_kernel"),
         "--module", f("a/same"), "--module", f("0"), "--module", f("b/same")},
        {});
    // GoogleTest's ASSERT macros cannot be used in a constructor, so a failed build is recorded
    // here and the test still runs on.
    EXPECT_EQ(b.status, 0) << b.err;
    image = f("image.efi");
  }
  std::string image;
};

// A bare number is taken as an index even when a module has that name: "0" yields the kernel,
// while "--name 0" yields the module called "0". Likewise "--name 1" fails although index 1
// exists.
TEST(Extract_command, ByIndexOrNameAndNeverAnAmbiguousName) {
  Named_image w;
  const struct {
    std::vector<std::string> args;  // after IMAGE
    int status;
    const char *file;  // whose bytes the output holds, or the error
  } cases[] = {
      {{"same"},
       1,
       "bootimage: the name 'same' is ambiguous: modules 1, 3 have it (give the index)\n"},
      {{"same", "--name"},
       1,
       "bootimage: the name 'same' is ambiguous: modules 1, 3 have it (give the index)\n"},
      {{"3"}, 0, "b/same"},
      {{"1"}, 0, "a/same"},
      {{"0"}, 0, "test_kernel"},
      {{"--name", "0"}, 0, "0"},
      {{"--name", "test_kernel"}, 0, "test_kernel"},
      {{"--name", "1"}, 1, "bootimage: no module '1' in the image (by name)\n"},
  };
  for (const auto &c : cases) {
    std::vector<std::string> args = {"extract", w.image};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"-o", w.f("out")});
    // The output of the case before must go, or the check that a failed run leaves no file would
    // see the old one.
    std::filesystem::remove(w.f("out"));
    Outcome r = run_tool(args, {});
    EXPECT_EQ(r.status, c.status) << c.args[0] << ": " << r.err;
    if (c.status == 0) {
      EXPECT_EQ(w.dir.read("out"), w.dir.read(c.file)) << c.args[0];
    } else {
      EXPECT_EQ(r.err, c.file) << c.args[0];
      EXPECT_FALSE(std::filesystem::exists(w.f("out"))) << c.args[0];
    }
  }
}

// Corrupt compressed data is refused after it was partly written: nothing
// is left behind, and an output that was there stays as it was.
TEST(Extract_command, CorruptDataLeavesNoOutput) {
  Tool_workspace w;
  // Thirteen different lines repeated over 300000 bytes compress well, and the data is long enough
  // to be written in pieces.
  std::vector<uint8_t> text;
  for (int i = 0; text.size() < 300000; ++i)
    for (char c : "a line of text " + std::to_string(i % 13) + "\n")
      text.push_back(static_cast<uint8_t>(c));
  w.dir.write("data.txt", text);
  for (const char *algorithm : {"zstd", "lz4"}) {
    Outcome b =
        run_tool({"build", "-t", w.tmpl, "-o", w.f("image.efi"), "--kernel", w.f("test_kernel"),
                  "--module", w.f("data.txt"), "--attr", std::string("compress=") + algorithm},
                 {});
    ASSERT_EQ(b.status, 0) << b.err;
    std::vector<uint8_t> image = w.dir.read("image.efi");
    Image_contents c = read_image(image);
    // The kernel is module 0, so data.txt is module 1, the index given to extract below.
    const Image_module &m = c.modules[1];
    ASSERT_TRUE(m.compressed);
    if (std::string(algorithm) == "zstd") {
      image[m.data - image.data() + m.size - 3] ^= 0x55;  // the checksum: the pieces are written
    } else {
      // lz4 blocks carry no checksum
      put(image, m.record - c.file, Boot_image::Modinfo_record::size_uncompressed,
          m.size_uncompressed + 1);
    }
    w.dir.write("bad.efi", image);
    w.dir.write_text("out", "previous");
    // Taken after bad.efi and the old output are in place, so a temporary file left by the failed
    // run shows up as a difference.
    std::vector<std::string> before = w.dir.entries();
    Outcome r = run_tool({"extract", w.f("bad.efi"), "1", "-o", w.f("out")}, {});
    EXPECT_EQ(r.status, 1) << algorithm;
    EXPECT_NE(r.err.find("compressed data is corrupt"), std::string::npos) << r.err;
    EXPECT_EQ(w.dir.read("out"), std::vector<uint8_t>({'p', 'r', 'e', 'v', 'i', 'o', 'u', 's'}));
    EXPECT_EQ(w.dir.entries(), before) << algorithm;
  }
}

}  // namespace
