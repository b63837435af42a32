/*
 * Parses list texts with parse_module_list and compares the exact error text, or the origin and
 * attributes kept for the modules. The place, list file and line, ties the tests together: it
 * heads the parser's own errors, and a full build through run_tool must still print it when a
 * module's file fails a later check. One test instead carries a huge line through parsing,
 * checked_request and plan_image and limits how far the memory peak grows.
 */
#include "bootimage/module_list.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bootimage/error.h"
#include "fakes/attribute_views.h"
#include "fakes/elf_writer.h"
#include "fakes/image_requests.h"
#include "fakes/memory_peak.h"
#include "fakes/synthetic_template.h"
#include "fakes/tool_workspace.h"

using namespace bootimage;
using namespace Fake;

namespace {

// Gives "(accepted)" when nothing is thrown, so a bad text that gets through shows up as a wrong
// message in the comparison. Only Error is caught; another exception makes the calling test fail.
std::string error_of(const std::string &text, const std::string &source = "lists/x.list") {
  try {
    parse_module_list(text, source);
  } catch (const Error &e) {
    return e.what();
  }
  return "(accepted)";
}

// Every error names the file and the line, and every byte from the file
// is printed escaped.
TEST(Module_list, RefusesBadLinesNamingThePlace) {
  using namespace std::string_literals;
  const struct {
    const char *what;
    // std::string and the s suffix keep the bytes after a NUL; as a plain C string the text would
    // end there and the parser would not see it.
    std::string text, source, message;
  } cases[] = {
      {"NUL in the arguments", "kernel k -- config.txt ar\0gs\n"s, "lists/x.list",
       "lists/x.list:1: a NUL byte at column 26 (a list file is text)"},
      {"NUL in a file name", "kernel k\nmodule a\0b.bin\n"s, "lists/x.list",
       "lists/x.list:2: a NUL byte at column 9 (a list file is text)"},
      {"NUL in a comment", "# \0\n"s, "lists/x.list",
       "lists/x.list:1: a NUL byte at column 3 (a list file is text)"},
      {"a key twice", "kernel k nodes=0 reloc=y nodes=1\n", "lists/x.list",
       "lists/x.list:1: attribute 'nodes' given twice"},
      {"a key twice in a row", "module m x=1 x=1 y=2\n", "lists/x.list",
       "lists/x.list:1: attribute 'x' given twice"},
      {"a key twice with an empty value", "\n\nmodule m a= b=2 a=\n", "lists/x.list",
       "lists/x.list:3: attribute 'a' given twice"},
      {"escape in a kind", "bogus\x1b[31m x\n", "lists/x.list",
       "lists/x.list:1: unknown module kind 'bogus\\x1b[31m' (kernel, zorbin, roottask or "
       "module)"},
      {"escape in an attribute", "module m \x1b=1 \x1b=2\n", "lists/x.list",
       "lists/x.list:1: attribute '\\x1b' given twice"},
      {"control byte in a word that is no attribute", "module m \x07\n", "lists/x.list",
       "lists/x.list:1: '\\x07' is not an attribute KEY=VALUE (arguments follow ' -- ')"},
      {"escape in the list file's name", "kernel\n", "dir/\x1b]0;x.list",
       "dir/\\x1b]0;x.list:1: 'kernel' needs a file (KIND FILE [KEY=VALUE...] [-- ARGS])"},
      {"a directory for a file", "kernel k\nmodule sub/dir/ a=1\n", "lists/x.list",
       "lists/x.list:2: 'sub/dir/' names a directory, not a module file"},
      {"line counted past blank lines and comments", "kernel k\n\n# c\n\t\r\n-- alone\n",
       "lists/x.list", "lists/x.list:5: arguments without a module"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(error_of(c.text, c.source), c.message) << c.what;
}

TEST(Module_list, KeepsEachModulesPlace) {
  std::vector<Module_input> m =
      parse_module_list("# first\nkernel k\n\nmodule data.bin a=1 b=1\n", "x.list");
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].origin, "x.list:2");
  EXPECT_EQ(m[1].origin, "x.list:4");
  ASSERT_EQ(m[1].attributes.size(), 2u);
  EXPECT_EQ(attribute_views(m[1].attributes)[1].key, "b");
}

// A line of a million distinct attributes: reading it, checking the
// request and laying out the image's head take at most three times the
// list's text at their peak (four with the text, which the tool reads
// whole); two strings an attribute took eight.
TEST(Module_list, AHugeLineIsReadAndLaidOutWithinFourTimesItsText) {
  std::string text = "kernel k";
  for (unsigned i = 0; i < 1000000; ++i) {
    // A word takes 11 characters and the final NUL, so 16 bytes are enough, and seven digits keep
    // the numbers up to 999999 equally long. The text comes to 8 + 11 * 1000000 + 1 = 11000009
    // bytes, which makes the limit below 33000027.
    char word[16];
    snprintf(word, sizeof word, " k%07u=v", i);
    text += word;
  }
  text += "\n";
  const std::vector<uint8_t> tmpl = synthetic_template();
  const Bytes kernel = tiny_elf();
  // Starts after the text, the template and the kernel are in memory, so that they do not count as
  // growth.
  Memory_peak peak;
  {
    Build_request r = request(parse_module_list(text, "x.list"));
    r.modules[0].path.clear();
    r.modules[0].data = kernel;
    // Moved, since a second copy of a million attributes would add to the measured peak.
    Image_plan plan = plan_image(tmpl, checked_request(std::move(r), nullptr));
    // Shows that the attributes did reach the layout; a small peak would prove nothing if they had
    // been dropped.
    ASSERT_GT(plan.layout.bytes.size(), text.size());
  }
  const uint64_t growth = peak.growth();
  EXPECT_LE(growth, 3 * text.size()) << "the peak grew by " << growth << " bytes, "
                                     << double(growth) / text.size() << " times the text";
}

// What is found wrong with a module given by a list file later, when its
// file is read and checked, names the line too.
TEST(Module_list, LaterErrorsAboutAModuleNameItsLine) {
  const struct {
    const char *what;
    const char *line2;  // the list file's second line
    // A '*' stands for the workspace directory, known only at run time.
    const char *message;
  } cases[] = {
      {"missing file", "module x.bin",
       "bootimage: modules.list:2: cannot read '*/x.bin': No such file or directory\n"},
      {"not ELF", "zorbin config.txt",
       "bootimage: modules.list:2: zorbin 1 'config.txt' (file '*/config.txt'): not an ELF file; a "
       "zorbin must be an ELF64 AArch64 executable\n"},
      {"bad nodes", "module config.txt nodes=1-2-3",
       "bootimage: modules.list:2: module 1 'config.txt' (file '*/config.txt'): nodes=1-2-3: "
       "invalid range '1-2-3' (a number or a range A-B expected)\n"},
      {"bad compression", "module config.txt compress=gzip",
       "bootimage: modules.list:2: module 1 'config.txt' (file '*/config.txt'): compress: unknown "
       "compression 'gzip' (zstd, lz4 or none, optionally with :LEVEL)\n"},
      {"empty file", "module empty.bin",
       "bootimage: modules.list:2: module 1 'empty.bin' (file '*/empty.bin'): empty file; modules "
       "must not have zero size\n"},
  };
  for (const auto &c : cases) {
    Tool_workspace w;
    w.dir.write("empty.bin", {});
    std::string list =
        w.dir.write_text("modules.list", std::string("kernel test_kernel\n") + c.line2 + "\n");
    Outcome r = run_tool({"build", "-t", w.tmpl, "-o", w.f("image.efi"), "-l", list}, {});
    std::string want = c.message;
    for (size_t star; (star = want.find('*')) != std::string::npos;)
      want.replace(star, 1, w.dir.path);
    // Puts the list's full path in place of its 12-character name; the first match is the place at
    // the head of the message.
    want.replace(want.find("modules.list"), 12, list);
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.err, want) << c.what;
  }
}

}  // namespace
