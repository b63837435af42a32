/*
 * Drives the command line tool from its arguments to its exit status, output and files, with a
 * scratch directory for each workspace. Most tests build an image from the same template, list
 * file and extra module, then read it back with the library or hand it to another command such as
 * list, extract or verify. The creation date is fixed, so images can be compared byte for byte.
 * Failing runs are also checked for what they leave on disk. The last test feeds the list file
 * parser directly.
 */
#include "bootimage/cli.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "bootimage/error.h"
#include "bootimage/image_reader.h"
#include "bootimage/md5.h"
#include "bootimage/module_compression.h"
#include "bootimage/module_list.h"
#include "bootimage/pe_image.h"
#include "bootimage/version.h"
#include "fakes/attribute_views.h"
#include "fakes/bytes.h"
#include "fakes/image_in_memory.h"
#include "fakes/image_requests.h"
#include "fakes/synthetic_template.h"
#include "fakes/tool_workspace.h"

using namespace bootimage;
using namespace Fake;

namespace {

// The epoch argument replaces whatever the given environment holds. Its fixed default keeps the
// creation date in the image equal from run to run, which the byte comparisons depend on.
Outcome run(std::vector<std::string> args, const char *epoch = "1724510906",
            Cli_environment env = Cli_environment()) {
  env.source_date_epoch = epoch;
  return run_tool(args, env);
}

// Runs in a directory and comes back.
struct In_directory {
  // The working directory belongs to the whole process, so it has to be restored before the next
  // test. Declare this object after the scratch directory it enters: it is then destroyed first,
  // and the directory is left before its own cleanup.
  explicit In_directory(const std::string &dir) {
    char here[4096];
    back = getcwd(here, sizeof here) ? here : "/";
    EXPECT_EQ(chdir(dir.c_str()), 0);
  }
  ~In_directory() { EXPECT_EQ(chdir(back.c_str()), 0); }
  std::string back;
};

// The template, the modules and a list file of them.
struct Workspace : Tool_workspace {
  Workspace() {
    // The names have no path and are looked up beside the list file. The blank at the end of the
    // kernel line is dropped from its arguments, while the two blanks between them are kept.
    list = dir.write_text("modules.list",
                          "# kind    file     attributes  arguments\n"
                          "kernel    test_kernel                -- -serial_esc  -jdb_cmd=JS \n"
                          "\n"
                          "zorbin    zorbin   # the root pager\n"
                          "roottask  roottask      nodes=0 reloc=y -- config.txt\n");
  }
  // Tests edit this list by position: the template option is at 1 and 2, the output file at 4,
  // --list at 5, and the nodes value is last. --args and --attr belong to the module named before
  // them. The list file gives modules 0 to 2, and config.txt becomes module 3.
  std::vector<std::string> build_args(const std::string &output) const {
    return {"build",
            "-t",
            tmpl,
            "-o",
            dir.file(output),
            "--list",
            list,
            "--module",
            dir.file("config.txt"),
            "--args",
            "--greeting hi",
            "--attr",
            "nodes=0-3:5"};
  }
  // "bad.efi": the built image with one byte of module 3's data flipped,
  // so that its MD5 no longer matches; returns the MD5 module 3 records.
  std::string build_with_spoilt_module(std::string *bad) const {
    // The intact image.efi stays in the directory, and a test may use it after this call.
    EXPECT_EQ(run(build_args("image.efi")).status, 0);
    std::vector<uint8_t> bytes = dir.read("image.efi");
    Image_contents c = read_image(bytes);
    // The record holds a memory address, which has to be turned into a file offset before the byte
    // can be changed. Only data is touched; the recorded MD5 stays as it was.
    bytes[c.memory.file_offset(c.modules[3].start_address) + 5] ^= 0xff;
    *bad = dir.write("bad.efi", bytes);
    return std::string(c.modules[3].md5.text);
  }
  std::string list;
};

// Follows one image through all four commands: build writes it, the library reads it for the exact
// contents, list shows them as text, extract returns the module's bytes and verify finds no
// problem.
TEST(Bootimage_cli, BuildListExtractVerifyRoundTrip) {
  Workspace w;
  Outcome b = run(w.build_args("image.efi"));
  ASSERT_EQ(b.status, 0) << b.err;
  // A good build is silent on standard error, so a new warning would show up here.
  EXPECT_EQ(b.err, "");

  std::vector<uint8_t> bytes = w.dir.read("image.efi");
  Image_contents c = read_image(bytes);
  ASSERT_EQ(c.modules.size(), 4u);
  EXPECT_EQ(c.loader_cmdline.text, "bootstrap -modaddr 0x01100000");
  EXPECT_EQ(c.modules[0].cmdline.text, "test_kernel -serial_esc  -jdb_cmd=JS");
  EXPECT_EQ(c.modules[1].cmdline.text, "zorbin");
  EXPECT_EQ(c.modules[2].cmdline.text, "roottask config.txt");
  EXPECT_EQ(c.modules[3].cmdline.text, "config.txt --greeting hi");
  EXPECT_EQ(c.modules[2].kind, Module_kind::Roottask);
  // The attributes are decoded from the image's bytes and must keep the order of the list file, so
  // reloc comes second.
  ASSERT_EQ(attribute_views(attribute_records(c.modules[2].attributes)).size(), 2u);
  EXPECT_EQ(attribute_views(attribute_records(c.modules[2].attributes))[1].key, "reloc");
  EXPECT_EQ(attribute_views(attribute_records(c.modules[3].attributes))[0].value, "0-3:5");

  const std::string md5(c.modules[3].md5.text);
  Outcome l = run({"list", w.dir.file("image.efi")});
  ASSERT_EQ(l.status, 0) << l.err;
  for (const char *expected :
       {"loader command line: bootstrap -modaddr 0x01100000",
        "q9i:creation-date = 2024-08-24 14:48:26 UTC+0000", "4 modules:", "roottask",
        "cmdline: roottask config.txt", "attributes: nodes=0 reloc=y", md5.c_str()})
    EXPECT_NE(l.out.find(expected), std::string::npos) << expected << "\n" << l.out;

  // A module can be named by its index or by its name; both must give the same bytes.
  for (const char *which : {"3", "config.txt"}) {
    Outcome x = run({"extract", w.dir.file("image.efi"), which, "-o", w.dir.file("out")});
    ASSERT_EQ(x.status, 0) << x.err;
    EXPECT_EQ(w.dir.read("out"), w.dir.read("config.txt")) << which;
  }
  Outcome v = run({"verify", w.dir.file("image.efi")});
  EXPECT_EQ(v.status, 0) << v.out << v.err;
}

// --compress for every module, compress=ALGO or none per module: the
// records carry both sizes and both MD5s, list shows the stored form,
// extract gives the kernel's bytes (--raw the stored ones), verify unpacks.
TEST(Bootimage_cli, CompressedModulesRoundTrip) {
  Workspace w;
  std::string text;
  // Repeating lines make about 40000 bytes that shrink well, so both the stored size and the ratio
  // are clearly below the original.
  for (int i = 0; text.size() < 40000; ++i)
    text += "line " + std::to_string(i % 97) + " of the data module\n";
  w.dir.write_text("data.txt", text);
  std::vector<std::string> args = w.build_args("image.efi");
  // The first --attr still belongs to config.txt, the last module of build_args, and turns
  // compression off for it. data.txt asks for lz4 at level 9. The global --compress zstd then
  // reaches only the three modules from the list file, although it comes last.
  args.insert(args.end(), {"--attr", "compress=none", "--module", w.dir.file("data.txt"), "--attr",
                           "compress=lz4:9", "--compress", "zstd"});
  Outcome b = run(args);
  ASSERT_EQ(b.status, 0) << b.err;

  std::vector<uint8_t> bytes = w.dir.read("image.efi");
  Image_contents c = read_image(bytes);
  ASSERT_EQ(c.modules.size(), 5u);
  const char *files[] = {"test_kernel", "zorbin", "roottask", "config.txt", "data.txt"};
  // Null stands for a module stored as it is.
  const char *stored_as[] = {"zstd", "zstd", "zstd", nullptr, "lz4"};
  for (unsigned i = 0; i < 5; ++i) {
    SCOPED_TRACE(files[i]);
    const Image_module &m = c.modules[i];
    std::vector<uint8_t> original = w.dir.read(files[i]);
    // These two fields describe the original file in every case, whether the module is compressed
    // or not.
    EXPECT_EQ(m.size_uncompressed, original.size());
    EXPECT_EQ(m.md5.text, md5_hex(original.data(), original.size()));
    std::string value;
    for (const Attribute_view &a : attribute_records(m.attributes))
      if (a.key == "compress")
        value = a.value;
    if (!stored_as[i]) {
      EXPECT_FALSE(m.compressed);
      EXPECT_EQ(value, "");  // "none" leaves no attribute
      EXPECT_EQ(m.size, original.size());
      // A plain module has no compressed form, and its second MD5 field holds the digest of empty
      // input instead of staying blank.
      EXPECT_EQ(m.md5_compressed.text, Boot_image::md5_of_empty_input);
      continue;
    }
    EXPECT_TRUE(m.compressed);
    EXPECT_EQ(value, stored_as[i]);  // the algorithm alone, no level
    EXPECT_LT(m.size, original.size());
    // The second MD5 covers the stored bytes, so the compressed data can be checked without
    // unpacking it.
    EXPECT_EQ(m.md5_compressed.text, md5_hex(m.data, m.size));

    Outcome x = run({"extract", w.dir.file("image.efi"), files[i], "-o", w.dir.file("out")});
    ASSERT_EQ(x.status, 0) << x.err;
    EXPECT_EQ(w.dir.read("out"), original);
    Outcome raw =
        run({"extract", w.dir.file("image.efi"), files[i], "--raw", "-o", w.dir.file("raw")});
    ASSERT_EQ(raw.status, 0) << raw.err;
    // With --raw the file holds the stored bytes unchanged; without it, the check above got the
    // unpacked original.
    EXPECT_EQ(w.dir.read("raw"), std::vector<uint8_t>(m.data, m.data + m.size));
  }

  Outcome l = run({"list", w.dir.file("image.efi")});
  ASSERT_EQ(l.status, 0) << l.err;
  const Image_module &data = c.modules[4];
  // The line is put together from the record's own numbers, since the compressed size depends on
  // the library in use.
  std::string stored_line = "     stored:  lz4, " + std::to_string(data.size) + " bytes, " +
                            ratio_text(data.size, data.size_uncompressed) + " of " +
                            std::to_string(data.size_uncompressed) + ", md5 " +
                            std::string(data.md5_compressed.text) + "\n";
  EXPECT_NE(l.out.find(stored_line), std::string::npos) << l.out;
  EXPECT_NE(l.out.find(std::to_string(data.size_uncompressed) + " bytes at"), std::string::npos);
  // Four of the five modules are compressed; config.txt is the exception.
  EXPECT_NE(l.out.find("compressed: 4 modules, "), std::string::npos) << l.out;
  Outcome v = run({"verify", w.dir.file("image.efi")});
  EXPECT_EQ(v.status, 0) << v.out << v.err;

  // Without compression the image is what it always was.
  Outcome plain = run(w.build_args("plain.efi"));
  std::vector<std::string> none = w.build_args("none.efi");
  none.insert(none.end(), {"--compress", "none"});
  Outcome n = run(none);
  // The or of both statuses is 0 only if both builds succeeded.
  ASSERT_EQ(plain.status | n.status, 0);
  EXPECT_EQ(w.dir.read("plain.efi"), w.dir.read("none.efi"));
  // plain.efi has no data.txt, so the size of the text is added before comparing. The compressed
  // image must stay below that sum.
  EXPECT_LT(bytes.size(), w.dir.read("plain.efi").size() + text.size());
}

// Data that does not get smaller is stored as it is, said once; unknown
// algorithms and levels are refused before anything is written.
TEST(Bootimage_cli, CompressionThatDoesNotHelpOrIsUnknown) {
  Workspace w;
  std::vector<uint8_t> noise(5000);
  uint32_t x = 12345;
  // A fixed generator instead of a random source: the bytes look random enough not to compress,
  // but are the same in each run. The highest byte of x is taken because the low bits of such a
  // generator repeat quickly.
  for (uint8_t &b : noise)
    b = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 24);
  w.dir.write("noise.bin", noise);
  std::vector<std::string> args = w.build_args("image.efi");
  args.insert(args.end(), {"--module", w.dir.file("noise.bin"), "--compress", "zstd"});
  Outcome b = run(args);
  ASSERT_EQ(b.status, 0) << b.err;
  // The warning is no failure: the build ends with status 0 and the module is stored plain, while
  // the others are still compressed.
  EXPECT_NE(b.err.find("warning: module 4 'noise.bin': zstd makes 5000 bytes"), std::string::npos)
      << b.err;
  Image_contents c = read_image(w.dir.read("image.efi"));
  EXPECT_FALSE(c.modules[4].compressed);
  EXPECT_TRUE(c.modules[0].compressed);

  struct Case {
    // The words go behind the reference arguments, so an --attr here applies to config.txt.
    std::vector<std::string> extra;
    const char *message;
  };
  const Case cases[] = {
      {{"--compress", "gzip"}, "--compress: unknown compression 'gzip'"},
      {{"--compress", "zstd:23"}, "compression level '23' of zstd must be 1 to 22"},
      {{"--compress", "lz4:0"}, "compression level '0' of lz4 must be 1 to 12"},
      {{"--attr", "compress=none:3"}, "unknown compression 'none:3'"},
  };
  for (const Case &k : cases) {
    std::vector<std::string> a = w.build_args("bad.efi");
    a.insert(a.end(), k.extra.begin(), k.extra.end());
    Outcome o = run(a);
    EXPECT_EQ(o.status, 1) << k.message;
    EXPECT_NE(o.err.find(k.message), std::string::npos) << o.err;
    // Refusing must happen before the output is created, so not even an empty file may exist.
    EXPECT_FALSE(std::filesystem::exists(w.dir.file("bad.efi")));
  }
}

// Two builds from equal input must not differ, which also rules out the clock, temporary names or
// the output's name getting into the image.
TEST(Bootimage_cli, RebuildIsByteIdentical) {
  Workspace w;
  ASSERT_EQ(run(w.build_args("a.efi")).status, 0);
  ASSERT_EQ(run(w.build_args("b.efi")).status, 0);
  EXPECT_EQ(w.dir.read("a.efi"), w.dir.read("b.efi"));
  // --date outranks SOURCE_DATE_EPOCH.
  std::vector<std::string> dated = w.build_args("c.efi");
  // The environment says 1 here while --date repeats the default of run, so c.efi equals a.efi
  // only if the option wins.
  dated.insert(dated.end(), {"--date", "1724510906"});
  ASSERT_EQ(run(dated, "1").status, 0);
  EXPECT_EQ(w.dir.read("a.efi"), w.dir.read("c.efi"));
}

// Each bad input: a message naming the problem, status 1 or 2, the old
// output untouched and no temporary file left behind.
TEST(Bootimage_cli, BadInputLeavesNoOutput) {
  struct Case {
    const char *what;
    // May change the files in the workspace, the arguments or both, before the build runs.
    std::function<void(Workspace &, std::vector<std::string> &)> spoil;
    int status;
    const char *message;
  };
  const Case cases[] = {
      {"missing module", [](Workspace &w, auto &) { unlink(w.dir.file("zorbin").c_str()); }, 1,
       "zorbin': No such file or directory"},
      {"unreadable template", [](Workspace &w, auto &a) { a[2] = w.dir.path; }, 1,
       "not a regular file"},
      {"empty module", [](Workspace &w, auto &) { w.dir.write("config.txt", {}); }, 1,
       "empty file; modules must not have zero size"},
      {"kernel not ELF", [](Workspace &w, auto &) { w.dir.write("test_kernel", pattern(300, 1)); },
       1, "kernel 0 'test_kernel' (file '"},
      {"built image as template",
       [](Workspace &w, auto &a) {
         // The finished image serves as the template, and its info block is already in use.
         run(w.build_args("first.efi"));
         a[2] = w.dir.file("first.efi");
       },
       1, "template: its image info block is already filled"},
      {"bad list line",
       [](Workspace &w, auto &) {
         w.dir.write_text("modules.list", "kernel test_kernel\nbogus x\n");
       },
       1, "modules.list:2: unknown module kind 'bogus'"},
      {"attribute without =",
       [](Workspace &w, auto &) { w.dir.write_text("modules.list", "kernel test_kernel reloc\n"); },
       1, "modules.list:1: 'reloc' is not an attribute KEY=VALUE"},
      {"--args without module",
       [](Workspace &, auto &a) {
         // Position 5 is right behind the output file, before any module is named, so --args has
         // nothing to belong to.
         a.insert(a.begin() + 5, {"--args", "x"});
       },
       2, "--args must follow"},
      {"unknown option", [](Workspace &, auto &a) { a.push_back("--frobnicate"); }, 2,
       "unknown option '--frobnicate'"},
      {"no template", [](Workspace &, auto &a) { a.erase(a.begin() + 1, a.begin() + 3); }, 2,
       "no template given"},
      {"blank in a file name",
       [](Workspace &w, auto &a) {
         // The file exists and is readable; it is the blank in its name that makes the build
         // refuse it.
         a.insert(a.end(), {"--module", w.dir.write("my notes.txt", {1})});
       },
       1, "module 4 'my notes.txt' (file '"},
      {"kernel truncated behind its headers",
       [](Workspace &w, auto &) {
         // The file keeps its ELF header but ends at 0x1000 bytes, long before the data of a
         // program of 0x3000 bytes.
         std::vector<uint8_t> k = tiny_elf(0x3000, 1);
         k.resize(0x1000);
         w.dir.write("test_kernel", k);
       },
       1, "kernel 0 'test_kernel' (file '"},
      {"output is a directory",
       [](Workspace &w, auto &a) {
         // The output at position 4 becomes an existing directory, so the failure comes from the
         // writing side and not from the modules.
         std::filesystem::create_directory(w.dir.file("sub"));
         a[4] = w.dir.file("sub");
       },
       1, "cannot write '"},
  };
  for (const Case &c : cases) {
    Workspace w;
    // An older output is in place first, to show that a failed build does not truncate or replace
    // it.
    w.dir.write_text("image.efi", "previous");
    std::vector<std::string> args = w.build_args("image.efi");
    c.spoil(w, args);
    // The directory is listed after spoil has run, because some cases create files of their own,
    // such as first.efi. Any difference afterwards was left by the failed build.
    std::vector<std::string> before = w.dir.entries();
    Outcome r = run(args);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
    EXPECT_EQ(w.dir.read("image.efi"),
              std::vector<uint8_t>({'p', 'r', 'e', 'v', 'i', 'o', 'u', 's'}))
        << c.what;
    EXPECT_EQ(w.dir.entries(), before) << c.what;
  }
}

// verify ends with status 1 on a broken module. The template makes list fail in another way: it is
// a loader whose info block has not been filled yet, so it holds no modules.
TEST(Bootimage_cli, VerifyAndListReportBrokenImages) {
  Workspace w;
  std::string bad;
  w.build_with_spoilt_module(&bad);
  Outcome v = run({"verify", bad});
  EXPECT_EQ(v.status, 1);
  EXPECT_NE(v.out.find("module 3 'config.txt': MD5 mismatch"), std::string::npos) << v.out;

  Outcome plain = run({"list", w.tmpl});
  EXPECT_EQ(plain.status, 1);
  EXPECT_NE(plain.err.find("the info block is not filled"), std::string::npos) << plain.err;
  // image.efi is the intact image, so the only thing wrong is the name asked for.
  Outcome missing = run({"extract", w.dir.file("image.efi"), "nothing"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("no module 'nothing'"), std::string::npos) << missing.err;
}

// The image the program streams to its file is the one the library builds
// in memory, also with a PE checksum to refresh over the whole file.
TEST(Bootimage_cli, StreamedImageIsTheImageBuiltInMemory) {
  for (bool checksum : {false, true}) {
    Workspace w;
    std::vector<uint8_t> tmpl = Fake::synthetic_template();
    // A checksum that is not zero in the template makes the build refresh the field. This value is
    // wrong on purpose, so a field copied unchanged would be noticed.
    if (checksum)
      put(tmpl, parse_pe(tmpl, "t").optional_header, Pe::Optional_header::checksum, 0x1234);
    w.dir.write("bootstrap.efi", tmpl);
    for (int i = 0; i < 12; ++i)  // more modules than threads
      w.dir.write("data" + std::to_string(i), pattern(1000 + 3000 * i, i));
    std::vector<std::string> args = w.build_args("image.efi");
    // Repeats by hand what the arguments ask for: the same date, the list file, config.txt with
    // its argument and attribute, then the twelve data files. The order must be the same, as it
    // decides the layout.
    Build_request r;
    r.image_attributes = default_image_attributes({"1724510906"});
    r.modules = read_module_list(w.list);
    r.modules.push_back(module_from_file(Module_kind::Other, w.dir.file("config.txt"),
                                         "--greeting hi", {{"nodes", "0-3:5"}}));
    for (int i = 0; i < 12; ++i) {
      args.insert(args.end(), {"--module", w.dir.file("data" + std::to_string(i))});
      r.modules.push_back(
          module_from_file(Module_kind::Other, w.dir.file("data" + std::to_string(i)), "", {}));
    }
    Outcome b = run(args);
    ASSERT_EQ(b.status, 0) << b.err;
    std::vector<uint8_t> streamed = w.dir.read("image.efi");
    EXPECT_EQ(streamed, Fake::build_image(&tmpl, r).bytes) << "checksum " << checksum;
    const Pe_image pe = parse_pe(streamed, "image");
    if (checksum) {
      // The checksum is computed again over the finished file. The function gets the field's
      // offset because the field itself takes no part in the sum.
      EXPECT_EQ(get(streamed, pe.optional_header, Pe::Optional_header::checksum),
                pe_checksum(streamed, pe.checksum_offset()));
    }
    EXPECT_EQ(run({"verify", w.dir.file("image.efi")}).status, 0);
  }
}

// Names stored in an image are untrusted: extract takes only their last
// part, refuses names that are no file name, and replaces an existing file
// only when asked to.
TEST(Bootimage_cli, ExtractWritesOnlyASafeFileNameAndReplacesNothingWithoutForce) {
  // Without -o the name for the new file comes from the image. Directories in front are cut off,
  // so "../../escape.txt" ends up as escape.txt in the current directory. What is left is refused
  // if it is empty, "." or "..", or holds control characters.
  struct Case {
    std::string stored;
    const char *written;  // null: refused
  };
  const Case cases[] = {
      {"sub/dir/config.txt", "config.txt"},
      {"../../escape.txt", "escape.txt"},
      {"/etc/absolute.txt", "absolute.txt"},
      {".profile", ".profile"},
      {"..", nullptr},
      {".", nullptr},
      {"up/..", nullptr},
      {"dir/", nullptr},
      {"bell\a.txt", nullptr},
      {"esc\x1b[2J.txt", nullptr},
  };
  for (const Case &c : cases) {
    Scratch_dir dir;
    auto mods = boot_trio();
    mods.push_back(module(Module_kind::Other, c.stored, pattern(100, 3)));
    std::string image = dir.write("image.efi", Fake::write_image(nullptr, request(mods)).bytes);
    // extract writes to the current directory, so each case runs inside its own empty one and the
    // directory listing shows everything that was written.
    In_directory here(dir.path);
    Outcome r = run({"extract", image, "3"});
    if (!c.written) {
      EXPECT_EQ(r.status, 1) << c.stored;
      EXPECT_NE(r.err.find("is no usable file name; give -o FILE"), std::string::npos) << r.err;
      // The refused name is part of the message, and some of these names contain control
      // characters, so the message has to escape them.
      EXPECT_TRUE(terminal_safe(r.err)) << r.err;
      EXPECT_EQ(dir.entries(), std::vector<std::string>{"image.efi"}) << c.stored;
      continue;
    }
    ASSERT_EQ(r.status, 0) << c.stored << ": " << r.err;
    EXPECT_EQ(dir.read(c.written), pattern(100, 3)) << c.stored;
    // Two entries: the image and the one extracted file, and nothing in a parent or subdirectory
    // under another name.
    EXPECT_EQ(dir.entries().size(), 2u) << c.stored;

    // The file now has other contents than the module, so it shows whether the second run left it
    // alone and whether --force really replaced it.
    dir.write_text(c.written, "mine");
    Outcome again = run({"extract", image, "3"});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("exists; give --force to replace it"), std::string::npos) << again.err;
    EXPECT_EQ(dir.read(c.written), std::vector<uint8_t>({'m', 'i', 'n', 'e'}));
    EXPECT_EQ(run({"extract", image, "3", "--force"}).status, 0);
    EXPECT_EQ(dir.read(c.written), pattern(100, 3));
    EXPECT_EQ(dir.entries().size(), 2u) << c.stored;
  }
}

// Names, command lines and attributes from the image reach the terminal
// escaped, in every command and message.
TEST(Bootimage_cli, TextsFromTheImageArePrintedEscaped) {
  Scratch_dir dir;
  // Holds a sequence that sets the window title, one that clears the screen, and the byte 0x9b,
  // which some terminals take for ESC and "[" in one. The last one is above 0x7f, so a check for
  // low control characters alone would let it pass.
  const std::string evil = "\x1b]0;owned\a\x1b[2J\x9b";
  auto mods = boot_trio();
  mods.push_back(module(Module_kind::Other, "x" + evil, pattern(100, 3), "arg" + evil,
                        {{"key" + evil, "value" + evil}}));
  Build_request r = request(mods);
  // With this the text stands in every place an image keeps text from its builder: the name, the
  // arguments, the attribute's key and value, and the loader's command line.
  r.loader_cmdline += evil;
  Built_image img = Fake::write_image(nullptr, r);
  // One flipped bit in the module's data adds a mismatch message that contains the module's name.
  img.at(read_image(img.bytes).modules[3].start_address)[0] ^= 1;  // an MD5 mismatch to report
  std::string image = dir.write("image.efi", img.bytes);
  In_directory here(dir.path);
  for (const auto &args :
       std::vector<std::vector<std::string>>{{"list", image},
                                             {"verify", image},
                                             {"extract", image, "3"},
                                             {"extract", image, "x" + evil},
                                             {"extract", image, "nothing" + evil}}) {
    Outcome o = run(args);
    EXPECT_TRUE(terminal_safe(o.out)) << args[0] << ": " << o.out;
    EXPECT_TRUE(terminal_safe(o.err)) << args[0] << ": " << o.err;
    // The escaped form must appear, so a command cannot pass by leaving the text out.
    EXPECT_NE((o.out + o.err).find("\\x1b"), std::string::npos) << args[0] << o.out << o.err;
  }
  Outcome l = run({"list", image});
  EXPECT_NE(l.out.find("     name:    x\\x1b]0;owned\\x07\\x1b[2J\\x9b\n"), std::string::npos)
      << l.out;
}

// For list and extract a wrong MD5 is only a warning: both end with status 0 and do their work,
// whereas verify fails on the same image.
TEST(Bootimage_cli, ListAndExtractWarnAboutMd5Mismatches) {
  Workspace w;
  std::string bad;
  const std::string recorded_md5 = w.build_with_spoilt_module(&bad);
  // The text stops before the digest of the changed data, which the test does not compute.
  const std::string warning = "bootimage: warning: module 3 'config.txt': MD5 mismatch: recorded " +
                              recorded_md5 + ", data has ";
  Outcome l = run({"list", bad});
  EXPECT_EQ(l.status, 0);
  // rfind with position 0 matches only at the start, so the warning must be the first thing on
  // standard error.
  EXPECT_EQ(l.err.rfind(warning, 0), 0u) << l.err;
  EXPECT_NE(l.out.find("config.txt"), std::string::npos);
  Outcome x = run({"extract", bad, "3", "-o", w.dir.file("out")});
  EXPECT_EQ(x.status, 0);
  EXPECT_EQ(x.err.rfind(warning, 0), 0u) << x.err;
  // The file is written in full although its MD5 does not match.
  EXPECT_EQ(w.dir.read("out").size(), 777u);
  // Module 3 is still broken, but extracting module 2 says nothing about it: only the module asked
  // for is checked.
  Outcome good = run({"extract", bad, "2", "-o", w.dir.file("out2")});
  EXPECT_EQ(good.err, "");
}

TEST(Bootimage_cli, NodesValuesAsTheLoaderReadsThem) {
  struct Case {
    const char *value;
    int status;
    // Empty means that nothing may be printed. A "*" stands for the path of config.txt, which is
    // known only once the workspace exists.
    const char *err;
  };
  // Leading zeros do not change a number. A range that runs backwards is accepted with a warning:
  // in "3-" the missing end counts as 0, so 3 is above it. 4294967296 is one more than 32 bits can
  // hold and is an error.
  const Case cases[] = {
      {"0000000000000000001", 0, ""},
      {"007-010:5", 0, ""},
      {"5-2", 0,
       "bootimage: warning: module 3 'config.txt' (file '*'): nodes=5-2: the range '5-2' "
       "serves no node (5 is above 2)\n"},
      {"0:3-", 0, "nodes=0:3-: the range '3-' serves no node (3 is above 0)\n"},
      {"4294967296", 1, "above 4294967295"},
  };
  for (const Case &c : cases) {
    Workspace w;
    std::vector<std::string> args = w.build_args("image.efi");
    // The nodes attribute is the last word of build_args, so only its value changes.
    args.back() = std::string("nodes=") + c.value;
    Outcome r = run(args);
    EXPECT_EQ(r.status, c.status) << c.value << ": " << r.err;
    std::string want = c.err;
    size_t star = want.find('*');
    if (star != std::string::npos)
      want.replace(star, 1, w.dir.file("config.txt"));
    if (want.empty()) {
      EXPECT_EQ(r.err, "") << c.value;
    } else {
      EXPECT_NE(r.err.find(want), std::string::npos) << c.value << ": " << r.err;
    }
  }
}

TEST(Bootimage_cli, ExtractSaysWhichIndicesThereAre) {
  Workspace w;
  ASSERT_EQ(run(w.build_args("image.efi")).status, 0);
  // 18446744073709551616 is 2 to the power of 64 and would become 0 in a 64-bit number that wraps,
  // naming module 0 by mistake. The last entry is plain 9 behind many zeros, so the length alone
  // must not decide either.
  for (const char *index : {"4", "99", "18446744073709551616", "000000000000000000000000009"}) {
    Outcome r = run({"extract", w.dir.file("image.efi"), index, "-o", w.dir.file("x")});
    EXPECT_EQ(r.status, 1);
    // The message repeats the index as it was typed, with its leading zeros.
    EXPECT_EQ(r.err, std::string("bootimage: no module ") + index +
                         ": the image has 4 modules (indices 0 to 3)\n");
  }
  // Leading zeros are no error in themselves: "0003" is module 3.
  Outcome ok = run({"extract", w.dir.file("image.efi"), "0003", "-o", w.dir.file("x")});
  EXPECT_EQ(ok.status, 0) << ok.err;
}

// On a terminal, a build of more than 64 MiB shows how far it is.
TEST(Bootimage_cli, ProgressLineOnlyOnATerminalForLargeImages) {
  Workspace w;
  std::string big = w.dir.file("big.bin");
  // Writing one byte and then extending the file gives 65 MiB, just above the limit, without
  // having to write that much. The added part reads as zeros.
  ASSERT_EQ(truncate(w.dir.write("big.bin", {1}).c_str(), 65 << 20), 0);
  struct Case {
    bool terminal, large;
    bool shown;
  };
  // The line needs both conditions, so each of the other two cases takes one of them away.
  for (const Case &c :
       {Case{true, true, true}, Case{false, true, false}, Case{true, false, false}}) {
    std::vector<std::string> args = w.build_args("image.efi");
    if (c.large)
      args.insert(args.end(), {"--module", big});
    Cli_environment env;
    env.stderr_is_terminal = c.terminal;
    Outcome r = run(args, "1724510906", env);
    ASSERT_EQ(r.status, 0) << r.err;
    if (!c.shown) {
      EXPECT_EQ(r.err, "");
      continue;
    }
    // The carriage return at the start lets each update overwrite the one before it on the same
    // terminal line.
    EXPECT_EQ(r.err.rfind("\rbootimage: writing " + w.dir.file("image.efi") + ": ", 0), 0u)
        << r.err;
    // The last update must reach 100% and end the line, or the shell's prompt would follow on it.
    EXPECT_NE(r.err.find(": 65 of 65 MiB (100%)\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.back(), '\n');
  }
}

TEST(Bootimage_cli, BuildWithoutATemplateUsesTheInstalledLoader) {
  Workspace w;
  std::vector<std::string> args = w.build_args("image.efi");
  // Removes "-t" and the template's path, positions 1 and 2; the end of the range is not included.
  args.erase(args.begin() + 1, args.begin() + 3);
  Cli_environment env;
  env.installed_loader = w.tmpl;
  Outcome r = run(args, "1724510906", env);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(run(w.build_args("with-t.efi")).status, 0);
  // Equal images show that the installed loader is used just like one given with -t.
  EXPECT_EQ(w.dir.read("image.efi"), w.dir.read("with-t.efi"));
  // Without a usable default the missing -t counts as wrong usage, status 2, and the message names
  // the path that was tried.
  env.installed_loader = w.dir.file("missing/bootstrap.efi");
  Outcome missing = run(args, "1724510906", env);
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("no template given (-t bootstrap.efi), and no installed loader at '" +
                             env.installed_loader + "'"),
            std::string::npos)
      << missing.err;
}

TEST(Bootimage_cli, HelpExplainsWithAnExample) {
  // The three ways to ask for help give the same complete text on standard output with status 0.
  for (auto args : {std::vector<std::string>{"--help"}, {"build", "--help"}, {"help"}}) {
    Outcome r = run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, help_text());
  }
  // A list to extend by hand: an option added to the tool but not to the help is noticed only if
  // it is named here.
  for (const char *option : {"--template",
                             "--output",
                             "--cmdline",
                             "--kernel",
                             "--zorbin",
                             "--roottask",
                             "--module",
                             "--args",
                             "--attr",
                             "--list",
                             "--date",
                             "--user",
                             "--full-name",
                             "--host",
                             "--platform",
                             "--qemu-cmd",
                             "--info-url",
                             "Example:",
                             "bootimage build -t",
                             "--json",
                             "--chain",
                             "--detach",
                             "--attach",
                             "--pkcs11-module",
                             "--sign-chain",
                             "--version"})
    EXPECT_NE(help_text().find(option), std::string::npos) << option;
  // No arguments at all is a usage error, unlike asking for help.
  Outcome none = run({});
  EXPECT_EQ(none.status, 2);
}

TEST(Bootimage_cli, VersionOnRequestAndInEveryImage) {
  const std::string version = tool_version();
  // Two or three numbers separated by dots, and the whole string must match, so no suffix is
  // allowed.
  EXPECT_TRUE(std::regex_match(version, std::regex("[0-9]+\\.[0-9]+(\\.[0-9]+)?"))) << version;
  for (const char *option : {"--version", "-V"}) {
    Outcome r = run({option});
    EXPECT_EQ(r.status, 0) << option;
    EXPECT_EQ(r.out.rfind("bootimage " + version, 0), 0u) << r.out;
    EXPECT_EQ(r.out, tool_version_line() + "\n");
  }
  // The build also records the version as an attribute of the image, so list can tell which tool
  // version wrote it.
  Workspace w;
  ASSERT_EQ(run(w.build_args("img.efi")).status, 0);
  Outcome listed = run({"list", w.dir.file("img.efi")});
  EXPECT_NE(listed.out.find("q9i:tool = bootimage " + version + "\n"), std::string::npos)
      << listed.out;
}

// Command lines as users type them: each with its exit status, a part of
// what it says and, for builds, whether the image is the reference one.
TEST(Bootimage_cli, CommandLinesOfEveryCommand) {
  Workspace w;
  ASSERT_EQ(run(w.build_args("ref.efi")).status, 0);
  const std::vector<uint8_t> ref = w.dir.read("ref.efi");
  // A module whose name starts with a dash. The build can take it as usual because the argument is
  // a full path; extract has to name it by "-odd" alone, which looks like an option.
  w.dir.write("-odd", pattern(100, 7));
  std::vector<std::string> odd_build = {"build",
                                        "-t",
                                        w.tmpl,
                                        "-o",
                                        w.dir.file("odd.efi"),
                                        "--kernel",
                                        w.dir.file("test_kernel"),
                                        "--module",
                                        w.dir.file("-odd")};
  ASSERT_EQ(run(odd_build).status, 0);
  const std::string img = w.dir.file("ref.efi"), out = w.dir.file("out.efi");
  // The reference build's options after the output option.
  const std::vector<std::string> reference = w.build_args("ref.efi");
  // Everything from --list on. With the output option cut out, each case can spell that option in
  // its own way and still ask for the reference image.
  const std::vector<std::string> rest(reference.begin() + 5, reference.end());
  // Puts the given words where the output option belongs, so they come before the list and the
  // modules.
  auto build = [&](std::vector<std::string> output_words) {
    std::vector<std::string> a = {"build", "-t", w.tmpl};
    a.insert(a.end(), output_words.begin(), output_words.end());
    a.insert(a.end(), rest.begin(), rest.end());
    return a;
  };
  // For words that must come at the very end, such as an option whose value is missing. Followed
  // by the other options, --attr would take the next word as its value.
  auto build_then = [&](std::vector<std::string> last_words) {
    std::vector<std::string> a = build({"-o", out});
    a.insert(a.end(), last_words.begin(), last_words.end());
    return a;
  };
  struct Case {
    const char *what;
    std::vector<std::string> args;
    int status;
    // Both streams are searched together, so a case does not say which of the two the text goes
    // to.
    const char *says;        // in standard output or standard error
    bool same_as_reference;  // out.efi
  };
  // The start of the help text is enough to recognize it. The string must stay alive as long as
  // the cases, which point into it.
  const std::string help_start = help_text().substr(0, 40);
  // clang-format off
  const Case cases[] = {
      {"--output=FILE",          build({"--output=" + out}), 0, "wrote", true},
      {"--output FILE",          build({"--output", out}),   0, "wrote", true},
      {"-oFILE",                 build({"-o" + out}),        0, "wrote", true},
      {"prefix --out=FILE",      build({"--out=" + out}),    0, "wrote", true},
      {"build -o -",             build({"-o", "-"}), 2, "build: cannot write the image to standard output (-o -)", false},
      {"unknown build option",   build({"-o", out, "--frobnicate"}), 2, "build: unknown option '--frobnicate'", false},
      {"value missing at the end", build_then({"--attr"}), 2, "build: option --attr needs a value", false},
      {"a stray word",           build({"-o", out, "stray"}), 2, "build: unexpected word 'stray'", false},
      {"ambiguous prefix",       build({"-o", out, "--sign-p", "x"}), 2, "build: ambiguous option '--sign-p' (--sign-passphrase-file, --sign-pkcs11-module)", false},
      {"verify --cert without value", {"verify", img, "--cert"}, 2, "verify: option --cert needs a value", false},
      {"list --json=yes",        {"list", "--json=yes", img}, 2, "list: option --json takes no value", false},
      {"extract -f with a value", {"extract", "--force=1", img, "0"}, 2, "extract: option --force takes no value", false},
      {"sign unknown option",    {"sign", img, "--frob"}, 2, "sign: unknown option '--frob'", false},
      {"list extra word",        {"list", img, img}, 2, "list: give exactly one IMAGE", false},
      {"options before the image", {"verify", "--json", img}, 0, "\"ok\": true", false},
      {"-- before a name with a dash", {"extract", w.dir.file("odd.efi"), "-o", w.dir.file("odd.out"), "--", "-odd"}, 0, "wrote", false},
      {"pcr --bank=VALUE",       {"pcr", "--bank=sha1", img}, 0, "PCR values at the kernel's start (sha1)", false},
      {"pcr --bank without value", {"pcr", img, "--bank"}, 2, "pcr: option --bank needs a value", false},
      {"boot --list-boards",     {"boot", "--list-boards"}, 0, "raspi4b", false},
      {"boot -b without value",  {"boot", img, "-b"}, 2, "boot: option --board needs a value", false},
      {"boot unknown option",    {"boot", img, "--frob"}, 2, "boot: unknown option '--frob'", false},
      {"verify --board=NAME",    {"verify", "--board=nonesuch", img}, 1, "nonesuch", false},
      {"pcr --help",             {"pcr", "--help"}, 0, help_start.c_str(), false},
      {"boot --help",            {"boot", "--help"}, 0, help_start.c_str(), false},
      {"unknown command",        {"frobnicate"}, 2, "unknown command 'frobnicate'", false},
      {"unknown top-level option", {"--frobnicate"}, 2, "unknown option '--frobnicate'", false},
      {"build --help",           {"build", "--help"}, 0, help_start.c_str(), false},
      {"sign --help",            {"sign", "--help"}, 0, help_start.c_str(), false},
      {"extract -h",             {"extract", "-h"}, 0, help_start.c_str(), false},
      {"list --help",            {"list", "--help"}, 0, help_start.c_str(), false},
      {"verify --help",          {"verify", img, "--help"}, 0, help_start.c_str(), false},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // All cases share out.efi. Without removing it, the image of an earlier case could pass for
    // the result of this one.
    std::filesystem::remove(out);
    Outcome r = run(c.args);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << r.out << r.err;
    if (c.same_as_reference) {
      EXPECT_EQ(w.dir.read("out.efi"), ref);
    } else if (c.args[0] == "build") {
      // A build with wrong usage must not create the output, even where the bad word comes after a
      // valid -o.
      EXPECT_FALSE(std::filesystem::exists(out));
    }
  }
  // Checks the file written by the case with "--": the bytes must be those of the module named
  // "-odd".
  EXPECT_EQ(w.dir.read("odd.out"), w.dir.read("-odd"));
}

// "-l -" reads the list file from standard input (names relative to the
// current directory); "extract ... -o -" writes the module to standard
// output and what it wrote to standard error.
TEST(Bootimage_cli, StandardInputAndOutputAsDash) {
  Workspace w;
  // Names from standard input have no list file to be relative to, so the test has to run in the
  // directory of the modules.
  In_directory here(w.dir.path);
  std::ifstream list_file(w.list);
  std::stringstream list;
  list << list_file.rdbuf();
  Cli_environment env;
  // The environment keeps only a pointer, so the stream must live until the run is over.
  env.standard_input = &list;
  Outcome piped = run({"build", "-t", w.tmpl, "-o", "piped.efi", "-l", "-"}, "1724510906", env);
  ASSERT_EQ(piped.status, 0) << piped.err;
  ASSERT_EQ(run({"build", "-t", w.tmpl, "-o", "named.efi", "-l", w.list}).status, 0);
  // The same list by pipe and by path must give the same image, so where the list came from leaves
  // no trace in it.
  EXPECT_EQ(w.dir.read("piped.efi"), w.dir.read("named.efi"));
  // This run uses a default environment with no standard input set, which is reported as a usage
  // error.
  Outcome no_input = run({"build", "-t", w.tmpl, "-o", "x.efi", "-l", "-"});
  EXPECT_EQ(no_input.status, 2);

  Outcome x = run({"extract", "named.efi", "roottask", "-o", "-"});
  ASSERT_EQ(x.status, 0) << x.err;
  std::vector<uint8_t> roottask = w.dir.read("roottask");
  // Standard output must hold the module's bytes and nothing else, or a pipe behind it would get a
  // damaged file; the message therefore goes to standard error.
  EXPECT_EQ(std::vector<uint8_t>(x.out.begin(), x.out.end()), roottask);
  EXPECT_NE(x.err.find("wrote standard output: module 2, " + std::to_string(roottask.size())),
            std::string::npos)
      << x.err;
  // The dash must not be taken for a file name.
  EXPECT_FALSE(std::filesystem::exists(w.dir.file("-")));
}

// The first "--" ends the attributes, and a later one is an ordinary argument. A "#" starts a
// comment only at the beginning of a word, so it can be part of a file name. "rootpager" gives the
// same kind as "zorbin" in the workspace's list.
TEST(Module_list, ParsesTheDocumentedSyntax) {
  std::vector<Module_input> m = parse_module_list(
      "kernel /abs/test_kernel -- -a  -b -- c\n"
      "\t# only a comment\n"
      "rootpager sub/zorbin nodes=1-2 reloc=\n"
      "other data.bin#notacomment\n",
      "lists/x.list");
  ASSERT_EQ(m.size(), 3u);
  // An absolute path is kept, while a relative one is joined to the directory of the list file:
  // "sub/zorbin" in lists/x.list becomes lists/sub/zorbin. Name and command line use only the last
  // part of the path.
  EXPECT_EQ(m[0].path, "/abs/test_kernel");
  EXPECT_EQ(m[0].cmdline, "test_kernel -a  -b -- c");
  EXPECT_EQ(m[1].kind, Module_kind::Zorbin);
  EXPECT_EQ(m[1].path, "lists/sub/zorbin");
  EXPECT_EQ(m[1].name, "zorbin");
  EXPECT_EQ(m[1].cmdline, "zorbin");
  ASSERT_EQ(m[1].attributes.size(), 2u);
  EXPECT_EQ(attribute_views(m[1].attributes)[0].key, "nodes");
  EXPECT_EQ(attribute_views(m[1].attributes)[0].value, "1-2");
  // "reloc=" is an attribute with an empty value, not an error; only a word without "=" is
  // refused.
  EXPECT_EQ(attribute_views(m[1].attributes)[1].value, "");
  EXPECT_EQ(m[2].kind, Module_kind::Other);
  EXPECT_EQ(m[2].name, "data.bin#notacomment");
  // A line needs both a kind and a file: the first text stops after the kind, and the second has
  // arguments but neither of the two.
  EXPECT_THROW(parse_module_list("kernel\n", "x"), Error);
  EXPECT_THROW(parse_module_list("-- args alone\n", "x"), Error);
}

}  // namespace
