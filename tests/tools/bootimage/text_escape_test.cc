// Texts from outside the tool (file names of keys, certificates,
// passphrase files and list files, list-file words, option values, what
// programs say) reach the terminal escaped in every message: a name with
// ESC cannot drive the terminal.
#include "bootimage/text_escape.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string.h>

#include <filesystem>

#include "bootimage/cli.h"
#include "bootimage/pe_image.h"
#include "fakes/tool_workspace.h"
#include "pe_format.h"

using namespace bootimage;
using namespace Fake;

namespace {

Outcome run(const std::vector<std::string> &args) { return run_dated(args); }

// ESC [ 2 J is the terminal sequence that clears the screen, and 0x9b is the one-byte form of ESC
// [, so both the 7-bit and the 8-bit way to start a control sequence are tried. The string has no
// slash, blank or NUL, so it can stand in a file name and stays one word in a list file.
const std::string evil = "\x1b[2J\x9b";
// What a message must print for evil: a control byte becomes a backslash, x and two lowercase hex
// digits, while the printable [2J stays as it is.
const std::string shown = "\\x1b[2J\\x9b";

// Must return void, because a failing ASSERT returns from the function. It ends this helper but
// not its caller: keys() goes on with its next command after a failure. The command reaches the
// shell as it is, so it brings its own quoting.
void shell(const Scratch_dir &dir, const std::string &command) {
  std::string line = "cd '" + dir.path + "' && " + command + " >/dev/null 2>&1";
  ASSERT_EQ(system(line.c_str()), 0) << command;
}

// Keys and certificates, made once: a and b (RSA), locked (a under the
// passphrase "right"), ec (not RSA).
const Scratch_dir &keys() {
  // The directory lives until the process ends, so the slow key generation runs once and each
  // Workspace copies the files from here.
  static Scratch_dir dir;
  static bool made = false;
  if (!made) {
    // Set before the commands run, so a failed openssl call is not repeated by the next caller.
    made = true;
    // -nodes leaves a.key without a passphrase, so the plain sign cases need no passphrase file.
    shell(dir,
          "openssl req -x509 -newkey rsa:2048 -nodes -keyout a.key -out a.pem -days 1 "
          "-subj '/CN=escape test A'");
    shell(dir,
          "openssl req -x509 -newkey rsa:2048 -nodes -keyout b.key -out b.pem -days 1 "
          "-subj '/CN=escape test B'");
    // The same private key as a.key, so it still belongs to a.pem: with the wrong passphrase,
    // nothing but the passphrase is amiss.
    shell(dir, "openssl pkey -in a.key -aes256 -passout pass:right -out locked.key");
    shell(dir, "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ec.key");
  }
  return dir;
}

// The workspace with every key file under a name holding ESC (NAME is
// KEY + evil), a wrong passphrase, a list file and an unsigned and a
// signed image.
struct Workspace : Tool_workspace {
  Workspace() {
    // The keys are made under plain names and renamed by this copy, so the control bytes never
    // pass through a shell command.
    for (const char *name : {"a.key", "a.pem", "b.key", "b.pem", "locked.key", "ec.key"})
      std::filesystem::copy_file(keys().file(name), f(name + evil));
    dir.write_text("wrong" + evil, "wrong\n");
    dir.write_text("junk" + evil, "not a key\n");
    // ASSERT cannot be used in a constructor, so a failed step is recorded and construction goes
    // on. The build has to come first, since signing reads image.efi; writing to signed.efi leaves
    // image.efi unsigned for the "nothing signed" case.
    EXPECT_EQ(run({"build", "-t", tmpl, "-o", f("image.efi"), "--kernel", f("test_kernel")}).status,
              0);
    EXPECT_EQ(run({"sign", f("image.efi"), "--key", f("a.key" + evil), "--cert", f("a.pem" + evil),
                   "-o", f("signed.efi")})
                  .status,
              0);
  }
  std::vector<std::string> sign(const std::string &key, const std::string &cert) const {
    return {"sign", f("image.efi"), "--key", f(key), "--cert", f(cert), "-o", f("out.efi")};
  }
  std::vector<std::string> verify(const std::string &image, const std::string &cert) const {
    return {"verify", f(image), "--cert", f(cert)};
  }
  // A build from the list file name, which holds text.
  std::vector<std::string> build_from_list(const std::string &name, const std::string &text) const {
    // The list file is written while the arguments are put together, so it exists by the time the
    // tool runs.
    dir.write_text(name, text);
    return {"build", "-t", tmpl, "-o", f("x.efi"), "-l", f(name)};
  }
};

TEST(Text_escape, OutsideTextsArePrintedEscapedInEveryMessage) {
  struct Case {
    const char *what;
    // Takes the workspace because the paths are known only once the case's own scratch directory
    // exists.
    std::function<std::vector<std::string>(const Workspace &)> args;
    std::string expected;  // in the output, with @ for the scratch directory
  };
  const std::string e = evil;
  const Case cases[] = {
      {"key of another certificate",
       [e](const Workspace &w) { return w.sign("b.key" + e, "a.pem" + e); },
       "key '@/b.key" + shown + "' does not belong to certificate '@/a.pem" + shown + "'"},
      {"wrong passphrase",
       [e](const Workspace &w) {
         auto a = w.sign("locked.key" + e, "a.pem" + e);
         a.insert(a.end(), {"--passphrase-file", w.f("wrong" + e)});
         return a;
       },
       "cannot decrypt key '@/locked.key" + shown + "' with the passphrase from '@/wrong" + shown +
           "'"},
      {"no passphrase", [e](const Workspace &w) { return w.sign("locked.key" + e, "a.pem" + e); },
       "key '@/locked.key" + shown + "' is protected by a passphrase"},
      {"not RSA", [e](const Workspace &w) { return w.sign("ec.key" + e, "a.pem" + e); },
       "key '@/ec.key" + shown + "' is not an RSA key"},
      {"not a key", [e](const Workspace &w) { return w.sign("junk" + e, "a.pem" + e); },
       "cannot read key '@/junk" + shown + "'"},
      {"not a certificate", [e](const Workspace &w) { return w.sign("a.key" + e, "junk" + e); },
       "cannot read certificate '@/junk" + shown + "'"},
      {"verified with the certificate",
       [e](const Workspace &w) { return w.verify("signed.efi", "a.pem" + e); },
       "the signature verifies with certificate '@/a.pem" + shown + "'"},
      {"another certificate",
       [e](const Workspace &w) { return w.verify("signed.efi", "b.pem" + e); },
       "the signature does not verify with certificate '@/b.pem" + shown + "'"},
      {"nothing signed", [e](const Workspace &w) { return w.verify("image.efi", "a.pem" + e); },
       "nothing to check against '@/a.pem" + shown + "'"},
      {"list file: unknown kind",
       [e](const Workspace &w) {
         // The bytes sit in the list file's name and in the kind word, so one message has to
         // escape two outside texts.
         return w.build_from_list("l" + e + ".list", "kind" + e + " test_kernel\n");
       },
       "@/l" + shown + ".list:1: unknown module kind 'kind" + shown + "'"},
      {"list file: not an attribute",
       [e](const Workspace &w) {
         return w.build_from_list("l.list", "kernel test_kernel " + e + "\n");
       },
       "@/l.list:1: '" + shown + "' is not an attribute KEY=VALUE"},
      {"list file: kind without a file",
       [e](const Workspace &w) { return w.build_from_list("l.list", "kernel" + e + "\n"); },
       "@/l.list:1: 'kernel" + shown + "' needs a file"},
      {"a PE section name from the image",
       [e](const Workspace &w) {
         // The template's last section renamed ESC [2J and grown past the end.
         std::vector<uint8_t> bytes = w.dir.read("bootstrap.efi");
         uint8_t *header = bytes.data() + parse_pe(bytes, "template").sections.back().header_offset;
         // The name field has eight bytes: ESC [ 2 J takes four and NULs fill the rest. 0x9b is
         // left out, so the expected text ends after [2J.
         memcpy(header, "\x1b[2J\0\0\0\0", 8);
         // One byte more than the whole file, so the data reaches past the end wherever it starts.
         Le::store(header, Pe::Section_header::size_of_raw_data, bytes.size() + 1);
         w.dir.write("section.efi", bytes);
         return std::vector<std::string>{"list", w.f("section.efi")};
       },
       "PE section '\\x1b[2J' reaches past the end of the file"},
      {"a date",
       [e](const Workspace &w) {
         return std::vector<std::string>{
             "build",  "-t",   w.tmpl, "-o", w.f("x.efi"), "--kernel", w.f("test_kernel"),
             "--date", "1" + e};
       },
       "not a number of seconds: '1" + shown + "'"},
  };
  for (const Case &c : cases) {
    Workspace w;
    Outcome r = run(c.args(w));
    std::string expected = c.expected;
    // The search starts over after each replacement, so the scratch path itself must hold no @.
    for (size_t at; (at = expected.find('@')) != std::string::npos;)
      expected.replace(at, 1, w.dir.path);
    const std::string all = r.out + r.err;
    // Two checks are needed: a message that dropped the name would pass this one, and one that
    // printed the name both raw and escaped would pass the next.
    EXPECT_TRUE(terminal_safe(all)) << c.what << ": " << all;
    EXPECT_NE(all.find(expected), std::string::npos) << c.what << ": " << all;
  }
}

// The newline is kept as a line break, but a carriage return is escaped, since it would let later
// text overwrite the line. The backslash is doubled so that a literal \x1b in the text cannot be
// mistaken for an escaped ESC.
TEST(Text_escape, ProgramOutputKeepsItsLinesOnly) {
  struct Case {
    const char *text, *shown;
  };
  const Case cases[] = {
      {"", ""},         {"one\ntwo\n", "one\ntwo\n"},     {"a\x1b[1m\nb\rc", "a\\x1b[1m\nb\\x0dc"},
      {"\n\n", "\n\n"}, {"back\\slash", "back\\\\slash"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(escaped_lines(c.text), c.shown) << c.text;
}

}  // namespace
