#include "bootimage/cli.h"

#include <gtest/gtest.h>

#include <sstream>

#include "bootimage/error.h"
#include "bootimage/image_reader.h"
#include "bootimage/module_list.h"
#include "bootimage/synthetic_template.h"
#include "tools/bootimage/test_images.h"

using namespace bootimage;
using namespace test_images;

namespace {

Outcome run(std::vector<std::string> args, const char *epoch = "1724510906") {
  Cli_environment env;
  env.source_date_epoch = epoch;
  return run_tool(args, env);
}

// A directory with the template, the three ELF modules and a data file.
struct Workspace {
  Workspace() {
    tmpl = dir.write("bootstrap.efi", synthetic_template());
    dir.write("test_kernel", tiny_elf(0x3000, 1));
    dir.write("zorbin", tiny_elf(0x900, 2));
    dir.write("roottask", tiny_elf(0x1800, 3));
    dir.write("config.txt", pattern(777, 4));
    list = dir.write_text("modules.list",
                          "# kind    file     attributes  arguments\n"
                          "kernel    test_kernel                -- -serial_esc  -jdb_cmd=JS \n"
                          "\n"
                          "zorbin    zorbin   # the root pager\n"
                          "roottask  roottask      nodes=0 reloc=y -- config.txt\n");
  }
  std::vector<std::string> build_args(const std::string &output) const {
    return {"build", "-t", tmpl, "-o", dir.file(output), "--list", list,
            "--module", dir.file("config.txt"), "--args", "--greeting hi", "--attr", "nodes=0-3:5"};
  }
  Scratch_dir dir;
  std::string tmpl, list;
};

TEST(Bootimage_cli, BuildListExtractVerifyRoundTrip) {
  Workspace w;
  Outcome b = run(w.build_args("image.efi"));
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(b.err, "");

  std::vector<uint8_t> bytes = w.dir.read("image.efi");
  Image_contents c = read_image(bytes);
  ASSERT_EQ(c.modules.size(), 4u);
  EXPECT_EQ(c.loader_cmdline, "bootstrap -modaddr 0x01100000");
  EXPECT_EQ(c.modules[0].cmdline, "test_kernel -serial_esc  -jdb_cmd=JS");
  EXPECT_EQ(c.modules[1].cmdline, "zorbin");
  EXPECT_EQ(c.modules[2].cmdline, "roottask config.txt");
  EXPECT_EQ(c.modules[3].cmdline, "config.txt --greeting hi");
  EXPECT_EQ(c.modules[2].kind, Module_kind::Roottask);
  ASSERT_EQ(c.modules[2].attributes.size(), 2u);
  EXPECT_EQ(c.modules[2].attributes[1].key, "reloc");
  EXPECT_EQ(c.modules[3].attributes[0].value, "0-3:5");

  Outcome l = run({"list", w.dir.file("image.efi")});
  ASSERT_EQ(l.status, 0) << l.err;
  for (const char *expected : {"loader command line: bootstrap -modaddr 0x01100000",
                               "q9i:creation-date = 2024-08-24 14:48:26 UTC+0000", "4 modules:",
                               "roottask", "cmdline: roottask config.txt", "attributes: nodes=0 reloc=y",
                               c.modules[3].md5.c_str()})
    EXPECT_NE(l.out.find(expected), std::string::npos) << expected << "\n" << l.out;

  for (const char *which : {"3", "config.txt"}) {
    Outcome x = run({"extract", w.dir.file("image.efi"), which, "-o", w.dir.file("out")});
    ASSERT_EQ(x.status, 0) << x.err;
    EXPECT_EQ(w.dir.read("out"), w.dir.read("config.txt")) << which;
  }
  Outcome v = run({"verify", w.dir.file("image.efi")});
  EXPECT_EQ(v.status, 0) << v.out << v.err;
}

TEST(Bootimage_cli, RebuildIsByteIdentical) {
  Workspace w;
  ASSERT_EQ(run(w.build_args("a.efi")).status, 0);
  ASSERT_EQ(run(w.build_args("b.efi")).status, 0);
  EXPECT_EQ(w.dir.read("a.efi"), w.dir.read("b.efi"));
  // --date outranks SOURCE_DATE_EPOCH.
  std::vector<std::string> dated = w.build_args("c.efi");
  dated.insert(dated.end(), {"--date", "1724510906"});
  ASSERT_EQ(run(dated, "1").status, 0);
  EXPECT_EQ(w.dir.read("a.efi"), w.dir.read("c.efi"));
}

// Each bad input: a message naming the problem, status 1 or 2, the old
// output untouched and no temporary file left behind.
TEST(Bootimage_cli, BadInputLeavesNoOutput) {
  struct Case {
    const char *what;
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
      {"kernel not ELF", [](Workspace &w, auto &) { w.dir.write("test_kernel", pattern(300, 1)); }, 1,
       "kernel 0 'test_kernel' (file '"},
      {"built image as template",
       [](Workspace &w, auto &a) {
         run(w.build_args("first.efi"));
         a[2] = w.dir.file("first.efi");
       },
       1, "template: its image info block is already filled"},
      {"bad list line", [](Workspace &w, auto &) { w.dir.write_text("modules.list", "kernel test_kernel\nbogus x\n"); },
       1, "modules.list:2: unknown module kind 'bogus'"},
      {"attribute without =", [](Workspace &w, auto &) { w.dir.write_text("modules.list", "kernel test_kernel reloc\n"); },
       1, "modules.list:1: 'reloc' is not an attribute KEY=VALUE"},
      {"--args without module", [](Workspace &, auto &a) { a.insert(a.begin() + 5, {"--args", "x"}); },
       2, "--args must follow"},
      {"unknown option", [](Workspace &, auto &a) { a.push_back("--frobnicate"); }, 2,
       "unknown option '--frobnicate'"},
      {"no template", [](Workspace &, auto &a) { a.erase(a.begin() + 1, a.begin() + 3); }, 2,
       "no template given"},
      {"output is a directory",
       [](Workspace &w, auto &a) {
         std::filesystem::create_directory(w.dir.file("sub"));
         a[4] = w.dir.file("sub");
       },
       1, "cannot write '"},
  };
  for (const Case &c : cases) {
    Workspace w;
    w.dir.write_text("image.efi", "previous");
    std::vector<std::string> args = w.build_args("image.efi");
    c.spoil(w, args);
    std::vector<std::string> before = w.dir.entries();
    Outcome r = run(args);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
    EXPECT_EQ(w.dir.read("image.efi"), std::vector<uint8_t>({'p', 'r', 'e', 'v', 'i', 'o', 'u', 's'}))
        << c.what;
    EXPECT_EQ(w.dir.entries(), before) << c.what;
  }
}

TEST(Bootimage_cli, VerifyAndListReportBrokenImages) {
  Workspace w;
  ASSERT_EQ(run(w.build_args("image.efi")).status, 0);
  std::vector<uint8_t> bytes = w.dir.read("image.efi");
  Image_contents c = read_image(bytes);
  bytes[c.modules[3].start_address + 5] ^= 0xff;  // file offsets equal addresses here
  w.dir.write("bad.efi", bytes);
  Outcome v = run({"verify", w.dir.file("bad.efi")});
  EXPECT_EQ(v.status, 1);
  EXPECT_NE(v.out.find("module 3 'config.txt': MD5 mismatch"), std::string::npos) << v.out;

  Outcome plain = run({"list", w.tmpl});
  EXPECT_EQ(plain.status, 1);
  EXPECT_NE(plain.err.find("the info block is not filled"), std::string::npos) << plain.err;
  Outcome missing = run({"extract", w.dir.file("image.efi"), "nothing"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("no module 'nothing'"), std::string::npos) << missing.err;
}

TEST(Bootimage_cli, HelpExplainsWithAnExample) {
  for (auto args : {std::vector<std::string>{"--help"}, {"build", "--help"}, {"help"}}) {
    Outcome r = run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, help_text);
  }
  for (const char *option : {"--template", "--output", "--cmdline", "--kernel", "--zorbin",
                             "--roottask", "--module", "--args", "--attr", "--list", "--date",
                             "--user", "--full-name", "--host", "--platform", "--qemu-cmd",
                             "--info-url", "Example:", "bootimage build -t"})
    EXPECT_NE(std::string(help_text).find(option), std::string::npos) << option;
  Outcome none = run({});
  EXPECT_EQ(none.status, 2);
}

TEST(Module_list, ParsesTheDocumentedSyntax) {
  std::vector<Module_input> m = parse_module_list(
      "kernel /abs/test_kernel -- -a  -b -- c\n"
      "\t# only a comment\n"
      "rootpager sub/zorbin nodes=1-2 reloc=\n"
      "other data.bin#notacomment\n",
      "lists/x.list");
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].path, "/abs/test_kernel");
  EXPECT_EQ(m[0].cmdline, "test_kernel -a  -b -- c");
  EXPECT_EQ(m[1].kind, Module_kind::Zorbin);
  EXPECT_EQ(m[1].path, "lists/sub/zorbin");
  EXPECT_EQ(m[1].name, "zorbin");
  EXPECT_EQ(m[1].cmdline, "zorbin");
  ASSERT_EQ(m[1].attributes.size(), 2u);
  EXPECT_EQ(m[1].attributes[0].key, "nodes");
  EXPECT_EQ(m[1].attributes[0].value, "1-2");
  EXPECT_EQ(m[1].attributes[1].value, "");
  EXPECT_EQ(m[2].kind, Module_kind::Other);
  EXPECT_EQ(m[2].name, "data.bin#notacomment");
  EXPECT_THROW(parse_module_list("kernel\n", "x"), Error);
  EXPECT_THROW(parse_module_list("-- args alone\n", "x"), Error);
}

}  // namespace
