// An output is never one of the inputs: every command refuses to write over
// a file it reads, by any name (the same path, a symbolic link, a hard
// link), and --force does not change that.
#include "bootimage/input_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <functional>

#include "bootimage/cli.h"
#include "fakes/tool_workspace.h"

using namespace bootimage;
using namespace Fake;

namespace {

Outcome run(const std::vector<std::string> &args) { return run_dated(args); }

// The build workspace with a list file, a signing key pair, a passphrase
// file and a built image (image.efi).
struct Workspace : Tool_workspace {
  Workspace() {
    dir.write_text("modules.list", "zorbin zorbin\nroottask roottask\n");
    dir.write_text("pass.txt", "\n");
    std::string line = "cd '" + dir.path +
                       "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout db.key -out "
                       "db.crt -days 1 -subj '/CN=bootimage input test' >/dev/null 2>&1";
    EXPECT_EQ(system(line.c_str()), 0);
    EXPECT_EQ(run(build("image.efi")).status, 0);
  }
  std::vector<std::string> build(const std::string &output) const {
    return {"build",
            "-t",
            tmpl,
            "-o",
            f(output),
            "--kernel",
            f("test_kernel"),
            "-l",
            f("modules.list"),
            "--module",
            f("config.txt")};
  }
  std::vector<std::string> build_signed(const std::string &output) const {
    std::vector<std::string> a = build(output);
    a.insert(a.end(), {"--sign-key", f("db.key"), "--sign-cert", f("db.crt"),
                       "--sign-passphrase-file", f("pass.txt")});
    return a;
  }
  std::vector<std::string> sign(const std::string &output) const {
    return {"sign",      f("image.efi"),      "--key",       f("db.key"), "--cert",
            f("db.crt"), "--passphrase-file", f("pass.txt"), "-o",        f(output)};
  }
  std::vector<std::string> extract(const std::string &output) const {
    return {"extract", f("image.efi"), "3", "-o", f(output), "--force"};
  }
};

TEST(Input_files, AnOutputThatIsAnInputIsRefusedNamingBoth) {
  struct Case {
    const char *input;  // the file the output would replace
    const char *role;
    std::function<std::vector<std::string>(const Workspace &, const std::string &)> command;
    const char *alias;  // "": the input's own name; "symlink"/"hardlink": another name of it
  };
  auto build = [](const Workspace &w, const std::string &o) { return w.build(o); };
  auto build_signed = [](const Workspace &w, const std::string &o) { return w.build_signed(o); };
  auto sign = [](const Workspace &w, const std::string &o) { return w.sign(o); };
  auto extract = [](const Workspace &w, const std::string &o) { return w.extract(o); };
  // clang-format off
  const Case cases[] = {
      {"test_kernel",   "kernel",          build,        ""},
      {"config.txt",    "module",          build,        ""},
      {"zorbin",        "zorbin",          build,        ""},
      {"roottask",      "roottask",        build,        "hardlink"},
      {"bootstrap.efi", "template",        build,        ""},
      {"modules.list",  "list file",       build,        ""},
      {"test_kernel",   "kernel",          build,        "symlink"},
      {"db.key",        "signing key",     build_signed, ""},
      {"db.crt",        "certificate",     build_signed, "symlink"},
      {"pass.txt",      "passphrase file", build_signed, ""},
      {"db.key",        "signing key",     sign,         ""},
      {"db.crt",        "certificate",     sign,         "hardlink"},
      {"pass.txt",      "passphrase file", sign,         ""},
      {"image.efi",     "image",           sign,         "symlink"},
      {"image.efi",     "image",           extract,      ""},
      {"image.efi",     "image",           extract,      "hardlink"},
  };
  // clang-format on
  for (const Case &c : cases) {
    Workspace w;
    std::string input = w.f(c.input), output = input;
    const std::string what = std::string(c.input) + " " + c.alias;
    if (std::string(c.alias) == "symlink") {
      output = w.f("alias");
      ASSERT_EQ(symlink(input.c_str(), output.c_str()), 0);
    } else if (std::string(c.alias) == "hardlink") {
      output = w.f("alias");
      ASSERT_EQ(link(input.c_str(), output.c_str()), 0);
    }
    std::vector<uint8_t> before = w.dir.read(c.input);
    std::vector<std::string> entries = w.dir.entries();
    std::vector<std::string> args = c.command(w, "x");
    std::replace(args.begin(), args.end(), w.f("x"), output);
    Outcome r = run(args);
    EXPECT_EQ(r.status, 1) << what << ": " << r.err;
    EXPECT_NE(r.err.find("output '" + output + "' is the same file as the " + c.role + " '" +
                         input + "'"),
              std::string::npos)
        << what << ": " << r.err;
    EXPECT_EQ(w.dir.read(c.input), before) << what;
    EXPECT_EQ(w.dir.entries(), entries) << what;
  }
}

// Files that only look alike stay writable: another file with the same
// contents, and a new output next to the inputs.
TEST(Input_files, OtherFilesAreWrittenAsBefore) {
  Workspace w;
  std::string copy = w.dir.write("copy_of_kernel", w.dir.read("test_kernel"));
  EXPECT_EQ(run(w.build("copy_of_kernel")).status, 0);
  EXPECT_NE(w.dir.read("copy_of_kernel"), w.dir.read("test_kernel"));
  EXPECT_EQ(run(w.sign("signed.efi")).status, 0);
  EXPECT_EQ(run(w.extract("config.out")).status, 0);
  EXPECT_EQ(w.dir.read("config.out"), w.dir.read("config.txt"));
  // Without -o, sign replaces the image it signs: that is what it is for.
  Outcome r = run({"sign", w.f("image.efi"), "--key", w.f("db.key"), "--cert", w.f("db.crt")});
  EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace
