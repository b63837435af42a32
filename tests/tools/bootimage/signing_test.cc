// Signing through the command line as a user does it: build --sign-key,
// sign, verify [--cert], list; with keys that openssl makes for each test
// and the real sbsign and sbverify.
#include "bootimage/signing.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <functional>

#include "bootimage/cli.h"
#include "bootimage/image_reader.h"
#include "bootimage/signature_layout.h"
#include "bootimage/synthetic_template.h"
#include "fakes/image_requests.h"
#include "fakes/tool_workspace.h"

using namespace bootimage;
using namespace Fake;

namespace {

Outcome run(const std::vector<std::string> &args, const char *passphrase = nullptr) {
  Cli_environment env;
  env.source_date_epoch = "1724510906";
  env.key_passphrase = passphrase;
  return run_tool(args, env);
}

bool contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

void shell(const Scratch_dir &dir, const std::string &command) {
  std::string line = "cd '" + dir.path + "' && " + command + " >/dev/null 2>&1";
  ASSERT_EQ(system(line.c_str()), 0) << command;
}

const char *const key_files[] = {"a.key",        "a.pem",  "b.key",   "b.pem",
                                 "a-locked.key", "ec.key", "pass.txt"};

// a.key/a.pem and b.key/b.pem (RSA, subjects "CN = bootimage test A" and
// "... B"), a-locked.key (a.key under the passphrase in pass.txt) and
// ec.key; made once per test program, since making RSA keys takes time.
const Scratch_dir &test_keys() {
  static Scratch_dir keys;
  static bool made = false;
  if (!made) {
    made = true;
    keys.write_text("pass.txt", "open sesame\n");
    shell(keys,
          "openssl req -x509 -newkey rsa:2048 -nodes -keyout a.key -out a.pem -days 1 "
          "-subj '/CN=bootimage test A'");
    shell(keys,
          "openssl req -x509 -newkey rsa:2048 -nodes -keyout b.key -out b.pem -days 1 "
          "-subj '/CN=bootimage test B'");
    shell(keys, "openssl pkey -in a.key -aes256 -passout file:pass.txt -out a-locked.key");
    shell(keys, "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ec.key");
  }
  return keys;
}

// Template, modules and the test keys.
struct Workspace : Tool_workspace {
  Workspace() {
    for (const char *name : key_files)
      std::filesystem::copy_file(test_keys().file(name), f(name));
  }
  std::vector<std::string> build_args(const std::string &output) const {
    return {"build",          "-t",       tmpl,        "-o",         f(output),     "--kernel",
            f("test_kernel"), "--zorbin", f("zorbin"), "--roottask", f("roottask"), "--module",
            f("config.txt")};
  }
  std::vector<std::string> signed_build_args(const std::string &output,
                                             const std::string &key = "a") const {
    std::vector<std::string> a = build_args(output);
    a.insert(a.end(), {"--sign-key", f(key + ".key"), "--sign-cert", f(key + ".pem")});
    return a;
  }
  Signature_layout layout(const std::string &name) const {
    std::vector<uint8_t> bytes = dir.read(name);
    return read_signature_layout(bytes, parse_pe(bytes, name));
  }
};

TEST(Signing, BuildSignsAndVerifyChecksTheCertificate) {
  Workspace w;
  Outcome b = run(w.signed_build_args("signed.efi"));
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_TRUE(contains(b.out, "signed by CN = bootimage test A")) << b.out;
  ASSERT_EQ(run(w.build_args("plain.efi")).status, 0);

  const char *whole = "signed by CN = bootimage test A; covers the whole file";
  Outcome v = run({"verify", w.f("signed.efi")});
  EXPECT_EQ(v.status, 0) << v.out;
  EXPECT_TRUE(contains(v.out, whole)) << v.out;
  EXPECT_TRUE(contains(v.out, "unchanged since it was signed")) << v.out;
  Outcome right = run({"verify", w.f("signed.efi"), "--cert", w.f("a.pem")});
  EXPECT_EQ(right.status, 0) << right.out;
  EXPECT_TRUE(contains(right.out, "verifies with certificate")) << right.out;
  Outcome wrong = run({"verify", w.f("signed.efi"), "--cert", w.f("b.pem")});
  EXPECT_EQ(wrong.status, 1) << wrong.out;
  EXPECT_TRUE(contains(
      wrong.out, "does not verify with certificate '" + w.f("b.pem") + "' (CN = bootimage test B)"))
      << wrong.out;

  Outcome l = run({"list", w.f("signed.efi")});
  EXPECT_TRUE(contains(l.out, std::string("signature: ") + whole)) << l.out;
  EXPECT_TRUE(contains(run({"list", w.f("plain.efi")}).out, "signature: none (unsigned)"));
  Outcome unsigned_check = run({"verify", w.f("plain.efi"), "--cert", w.f("a.pem")});
  EXPECT_EQ(unsigned_check.status, 1);
  EXPECT_TRUE(contains(unsigned_check.out, "the image is not signed")) << unsigned_check.out;

  // The signature adds only the table, its directory entry and the checksum.
  EXPECT_EQ(without_signature(w.dir.read("signed.efi")), w.dir.read("plain.efi"));
  EXPECT_EQ(w.layout("signed.efi").entries.size(), 1u);
}

TEST(Signing, ChangingAnyPartAfterSigningIsFound) {
  Workspace w;
  ASSERT_EQ(run(w.signed_build_args("signed.efi")).status, 0);
  const std::vector<uint8_t> original = w.dir.read("signed.efi");
  Image_contents c = read_image(original);
  ASSERT_EQ(c.modules.size(), 4u);
  const Certificate_entry entry = w.layout("signed.efi").entries.at(0);
  uint64_t strings_end = c.loader_cmdline.end();
  for (const Image_module &m : c.modules)
    for (const Image_text *t : {&m.name, &m.cmdline, &m.md5_compressed, &m.md5})
      strings_end = std::max(strings_end, t->end());
  ASSERT_LT(strings_end, c.modules[0].start_address - 1);  // zero padding before the payloads
  // The PKCS#7 ends with the signer's signature; the entry may be padded
  // behind it (SEQUENCE with a two-byte length).
  const uint8_t *der = &original[entry.offset + 8];  // behind the entry's header
  ASSERT_EQ(der[0], 0x30);
  ASSERT_EQ(der[1], 0x82);
  const uint64_t signature_end = entry.offset + 8 + 4 + (uint64_t(der[2]) << 8 | der[3]);

  // File offsets equal addresses in images of the synthetic template.
  struct Part {
    const char *what;
    uint64_t offset;
    const char *message;
  };
  const char *changed = "the image was changed after it was signed";
  const Part parts[] = {
      {"loader code", Synthetic_template::text_address + 0x10, changed},
      {"image attribute block", c.module_area + 6, changed},             // a key's first letter
      {"module information header", c.module_header_addr + 3, changed},  // its magic
      {"module payload", c.modules[3].start_address + 5, changed},
      {"padding before the payloads", c.modules[0].start_address - 1, changed},
      {"the signature itself", signature_end - 1, "signature does not verify"},
  };
  for (const Part &p : parts) {
    std::vector<uint8_t> bytes = original;
    bytes[p.offset] ^= 0x01;
    w.dir.write("changed.efi", bytes);
    for (auto args : {std::vector<std::string>{"verify", w.f("changed.efi")},
                      {"verify", w.f("changed.efi"), "--cert", w.f("a.pem")}}) {
      Outcome v = run(args);
      EXPECT_EQ(v.status, 1) << p.what << "\n" << v.out;
      EXPECT_TRUE(contains(v.out, p.message)) << p.what << "\n" << v.out;
    }
  }
}

TEST(Signing, ResigningReplacesTheSignature) {
  Workspace w;
  ASSERT_EQ(run(w.signed_build_args("image.efi")).status, 0);
  ASSERT_EQ(run(w.build_args("plain.efi")).status, 0);
  Outcome copy = run({"sign", w.f("image.efi"), "--key", w.f("b.key"), "--cert", w.f("b.pem"), "-o",
                      w.f("copy.efi")});
  ASSERT_EQ(copy.status, 0) << copy.err;
  EXPECT_EQ(w.layout("image.efi").entries.size(), 1u);  // the input stays as it was

  Outcome s = run({"sign", w.f("image.efi"), "--key", w.f("b.key"), "--cert", w.f("b.pem")});
  ASSERT_EQ(s.status, 0) << s.err;
  EXPECT_TRUE(
      contains(s.out, "by CN = bootimage test B; replaced the signature by CN = bootimage test A"))
      << s.out;
  EXPECT_EQ(w.layout("image.efi").entries.size(), 1u);
  EXPECT_EQ(run({"verify", w.f("image.efi"), "--cert", w.f("b.pem")}).status, 0);
  EXPECT_EQ(run({"verify", w.f("image.efi"), "--cert", w.f("a.pem")}).status, 1);
  EXPECT_EQ(without_signature(w.dir.read("image.efi")), w.dir.read("plain.efi"));

  ASSERT_EQ(run({"sign", w.f("plain.efi"), "--key", w.f("a.key"), "--cert", w.f("a.pem")}).status,
            0);
  EXPECT_EQ(run({"verify", w.f("plain.efi"), "--cert", w.f("a.pem")}).status, 0);
}

TEST(Signing, PassphraseFromAFileOrTheEnvironment) {
  Workspace w;
  std::vector<std::string> from_file = w.build_args("file.efi");
  from_file.insert(from_file.end(), {"--sign-key", w.f("a-locked.key"), "--sign-cert", w.f("a.pem"),
                                     "--sign-passphrase-file", w.f("pass.txt")});
  Outcome b = run(from_file);
  EXPECT_EQ(b.status, 0) << b.err;
  ASSERT_EQ(run(w.build_args("plain.efi")).status, 0);
  Outcome s = run({"sign", w.f("plain.efi"), "--key", w.f("a-locked.key"), "--cert", w.f("a.pem")},
                  "open sesame");
  EXPECT_EQ(s.status, 0) << s.err;
  for (const char *name : {"file.efi", "plain.efi"})
    EXPECT_EQ(run({"verify", w.f(name), "--cert", w.f("a.pem")}).status, 0) << name;
}

// Each bad key, certificate or passphrase, with build and with sign: a
// message naming the problem, and neither the old output nor the input
// changed, no file left behind.
TEST(Signing, BadKeysAndCertificatesLeaveNoOutput) {
  struct Case {
    const char *what;
    std::string key, cert, passphrase_file;
    const char *passphrase;  // from the environment
    int status;
    const char *message;
    std::function<void(Workspace &)> spoil;
  };
  auto nothing = [](Workspace &) {};
  const Case cases[] = {
      {"missing key", "none.key", "a.pem", "", nullptr, 1, "signing key: cannot read '", nothing},
      {"key is a directory", "keys", "a.pem", "", nullptr, 1, "not a regular file",
       [](Workspace &w) { std::filesystem::create_directory(w.f("keys")); }},
      {"certificate as key", "a.pem", "a.pem", "", nullptr, 1, "not a PEM private key", nothing},
      {"locked key, no passphrase", "a-locked.key", "a.pem", "", nullptr, 1,
       "is protected by a passphrase; give it in a file", nothing},
      {"locked key, wrong passphrase", "a-locked.key", "a.pem", "", "open sesam", 1,
       "with the passphrase from BOOTIMAGE_KEY_PASSPHRASE: wrong passphrase?", nothing},
      {"missing passphrase file", "a-locked.key", "a.pem", "none.txt", nullptr, 1,
       "passphrase file: cannot read", nothing},
      {"key of another certificate", "b.key", "a.pem", "", nullptr, 1,
       "does not belong to certificate", nothing},
      {"EC key", "ec.key", "a.pem", "", nullptr, 1, "is not an RSA key", nothing},
      {"missing certificate", "a.key", "none.pem", "", nullptr, 1, "certificate: cannot read",
       nothing},
      {"key as certificate", "a.key", "a.key", "", nullptr, 1, "not an X.509 certificate", nothing},
      {"no certificate", "a.key", "", "", nullptr, 2, "needs both", nothing},
      {"osslsigncode not installed", "a.key", "a.pem", "", nullptr, 1,
       "cannot run 'osslsigncode': not installed (Debian package osslsigncode", nothing},
  };
  for (const Case &c : cases) {
    for (bool with_build : {true, false}) {
      std::string what = std::string(c.what) + (with_build ? " (build)" : " (sign)");
      Workspace w;
      c.spoil(w);
      w.dir.write_text("image.efi", "previous");
      ASSERT_EQ(run(w.build_args("input.efi")).status, 0);
      const std::vector<uint8_t> input = w.dir.read("input.efi");
      std::vector<std::string> args;
      auto at = [&](const std::string &name) { return name.empty() ? "" : w.f(name); };
      if (with_build) {
        args = w.build_args("image.efi");
        args.insert(args.end(), {"--sign-key", at(c.key), "--sign-cert", at(c.cert)});
        if (!c.passphrase_file.empty())
          args.insert(args.end(), {"--sign-passphrase-file", at(c.passphrase_file)});
      } else {
        args = {"sign",  w.f("input.efi"), "-o",     w.f("image.efi"),
                "--key", at(c.key),        "--cert", at(c.cert)};
        if (!c.passphrase_file.empty())
          args.insert(args.end(), {"--passphrase-file", at(c.passphrase_file)});
      }
      std::vector<std::string> before = w.dir.entries();
      std::string saved_path = getenv("PATH");
      if (std::string(c.what) == "osslsigncode not installed")
        setenv("PATH", "/nonexistent", 1);
      Outcome r = run(args, c.passphrase);
      setenv("PATH", saved_path.c_str(), 1);
      EXPECT_EQ(r.status, c.status) << what << ": " << r.err;
      EXPECT_TRUE(contains(r.err, c.message)) << what << ": " << r.err;
      EXPECT_EQ(w.dir.read("image.efi"),
                std::vector<uint8_t>({'p', 'r', 'e', 'v', 'i', 'o', 'u', 's'}))
          << what;
      EXPECT_EQ(w.dir.read("input.efi"), input) << what;
      EXPECT_EQ(w.dir.entries(), before) << what;
    }
  }
}

TEST(Signing, TemplateWithoutCertificateDirectoryIsRefusedBeforeSigning) {
  Workspace w;
  std::vector<uint8_t> tmpl = synthetic_template();
  Le::store(&tmpl[parse_pe(tmpl, "t").optional_header],
            Pe::Optional_header::number_of_rva_and_sizes, 4);
  w.dir.write("bootstrap.efi", tmpl);
  Outcome r = run(w.signed_build_args("image.efi"));
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "image.efi: cannot be signed: PE header has 4 data directories"))
      << r.err;
  EXPECT_FALSE(std::filesystem::exists(w.f("image.efi")));
}

}  // namespace
