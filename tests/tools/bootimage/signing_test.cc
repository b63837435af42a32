// Signing through the command line as a user does it: build --sign-key,
// sign, verify [--cert], list; with keys that openssl makes for each test
// and the real sbsign and sbverify.
#include "bootimage/signing.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "bootimage/cli.h"
#include "bootimage/image_reader.h"
#include "bootimage/signature_layout.h"
#include "fakes/image_requests.h"
#include "fakes/old_layout_image.h"
#include "fakes/synthetic_template.h"
#include "fakes/tool_workspace.h"

using namespace bootimage;
using namespace Fake;

namespace {

// The passphrase travels in the Cli_environment and not in the process environment, so a test can
// set it for one call without affecting the next. A null pointer means that none is set.
Outcome run(const std::vector<std::string> &args, const char *passphrase = nullptr) {
  Cli_environment env;
  env.source_date_epoch = "1724510906";
  env.key_passphrase = passphrase;
  return run_tool(args, env);
}

bool contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

// The cd takes effect only in the child shell, so the test program's own directory stays the same.
// A failed ASSERT leaves just this function; the calling test records the failure and goes on.
void shell(const Scratch_dir &dir, const std::string &command) {
  std::string line = "cd '" + dir.path + "' && " + command + " >/dev/null 2>&1";
  ASSERT_EQ(system(line.c_str()), 0) << command;
}

// These files are copied into each Workspace, so each name must be one that test_keys() makes, or
// the copy throws. The private keys of the two issuers stay behind, since no test signs an image
// with them.
const char *const key_files[] = {"a.key",        "a.pem",    "b.key",    "b.pem",
                                 "a-locked.key", "ec.key",   "pass.txt", "root.pem",
                                 "mid.pem",      "leaf.key", "leaf.pem"};

// a.key/a.pem and b.key/b.pem (RSA, subjects "CN = bootimage test A" and
// "... B"), a-locked.key (a.key under the passphrase in pass.txt) and
// ec.key; made once per test program, since making RSA keys takes time.
const Scratch_dir &test_keys() {
  static Scratch_dir keys;
  static bool made = false;
  if (!made) {
    // Set before the commands run, so that a failing openssl is reported once and not tried again
    // by each later test.
    made = true;
    keys.write_text("pass.txt", "open sesame\n");
    shell(keys,
          "openssl req -x509 -newkey rsa:2048 -nodes -keyout a.key -out a.pem -days 1 "
          "-subj '/CN=bootimage test A'");
    shell(keys,
          "openssl req -x509 -newkey rsa:2048 -nodes -keyout b.key -out b.pem -days 1 "
          "-subj '/CN=bootimage test B'");
    // This is the same key as a.key, only encrypted, so a.pem fits both files.
    shell(keys, "openssl pkey -in a.key -aes256 -passout file:pass.txt -out a-locked.key");
    // Serves only the case in which a key that is not RSA is refused.
    shell(keys, "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ec.key");
    // A chain: root.pem (enrolled) issued mid.pem, which issued leaf.pem.
    keys.write_text("ca.ext", "basicConstraints=critical,CA:TRUE\nkeyUsage=keyCertSign\n");
    shell(keys,
          "openssl req -x509 -newkey rsa:2048 -nodes -keyout root.key -out root.pem -days 1 "
          "-subj '/CN=bootimage test root' -addext basicConstraints=critical,CA:TRUE "
          "-addext keyUsage=keyCertSign");
    // The extension file marks this certificate as a CA that may sign others; without it the leaf
    // could not be verified through it. The fixed serial numbers here and below keep openssl from
    // needing a serial file.
    shell(keys,
          "openssl req -newkey rsa:2048 -nodes -keyout mid.key -out mid.csr "
          "-subj '/CN=bootimage test intermediate' && openssl x509 -req -in mid.csr -CA root.pem "
          "-CAkey root.key -set_serial 2 -days 1 -extfile ca.ext -out mid.pem");
    // No extension file is given here, so the leaf is not marked as a CA.
    shell(keys,
          "openssl req -newkey rsa:2048 -nodes -keyout leaf.key -out leaf.csr "
          "-subj '/CN=bootimage test leaf' && openssl x509 -req -in leaf.csr -CA mid.pem "
          "-CAkey mid.key -set_serial 3 -days 1 -out leaf.pem");
  }
  return keys;
}

// Template, modules and the test keys.
struct Workspace : Tool_workspace {
  // Each test works on copies, so a case that adds or replaces files in its directory cannot
  // disturb the shared keys.
  Workspace() {
    for (const char *name : key_files)
      std::filesystem::copy_file(test_keys().file(name), f(name));
  }
  // Gives a complete command for an unsigned image. Callers append further options, such as the
  // signing ones or a second --module.
  std::vector<std::string> build_args(const std::string &output) const {
    return {"build",          "-t",       tmpl,        "-o",         f(output),     "--kernel",
            f("test_kernel"), "--zorbin", f("zorbin"), "--roottask", f("roottask"), "--module",
            f("config.txt")};
  }
  std::vector<std::string> signed_build_args(const std::string &output,
                                             const std::string &key = "a") const {
    // The default "a" takes a.key with a.pem. The key and the certificate share their base name,
    // so "a-locked" would not work here, as it has no certificate of its own.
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
  // Without --cert the check is only whether the signature matches the image, whoever signed it.
  // With --cert the signature must also verify with that certificate, so the same file passes with
  // a.pem and fails with b.pem.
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

  // list names the signer from the signature without checking it, and its text has to say so.
  Outcome l = run({"list", w.f("signed.efi")});
  EXPECT_TRUE(contains(l.out,
                       "signature: signed (not verified; use verify) by CN = bootimage "
                       "test A; covers the whole file"))
      << l.out;
  EXPECT_TRUE(contains(run({"list", w.f("plain.efi")}).out, "signature: none (unsigned)"));
  // An image without a signature fails the certificate check with status 1, the same as a
  // signature by the wrong signer.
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
  // Kept unchanged, so that each case below can start from the signed bytes and alter exactly one
  // of them.
  const std::vector<uint8_t> original = w.dir.read("signed.efi");
  Image_contents c = read_image(original);
  ASSERT_EQ(c.modules.size(), 4u);
  const Certificate_entry entry = w.layout("signed.efi").entries.at(0);
  // Finds the end of the last string by taking the largest end over the loader's command line and
  // the four texts of each module. The order in which the writer stores them therefore does not
  // matter.
  uint64_t strings_end = c.loader_cmdline.end();
  for (const Image_module &m : c.modules)
    for (const Image_text *t : {&m.name, &m.cmdline, &m.md5_compressed, &m.md5})
      strings_end = std::max(strings_end, t->end());
  // Guarantees that the byte just before the first payload lies behind every string, so changing
  // it touches padding only.
  ASSERT_LT(strings_end, c.modules[0].start_address - 1);  // zero padding before the payloads
  // The PKCS#7 ends with the signer's signature; the entry may be padded
  // behind it (SEQUENCE with a two-byte length).
  const uint64_t der_at = entry.offset + Pe::Win_certificate::size;  // behind the entry's header
  // The byte 0x30 opens a SEQUENCE and 0x82 says that two length bytes follow, high byte first.
  // With 30 82 05 10 the content has 0x510 = 1296 bytes, and with the four header bytes the
  // structure ends 1300 bytes after der_at. Counting from there avoids hitting the entry's
  // padding, whose change would test something else.
  const uint8_t *der = &original[der_at];
  ASSERT_EQ(der[0], 0x30);
  ASSERT_EQ(der[1], 0x82);
  const uint64_t signature_end = der_at + 4 + (uint64_t(der[2]) << 8 | der[3]);

  // File offsets equal addresses in images of the synthetic template.
  struct Part {
    const char *what;
    uint64_t offset;
    const char *message;
  };
  const char *changed = "the image was changed after it was signed";
  // The first five places lie in bytes that the signature's digest covers, so they give the same
  // message. The last one leaves the image alone and damages the signature value, which has to be
  // reported differently.
  const Part parts[] = {
      {"loader code", Fake::Synthetic_template::text_address + 0x10, changed},
      {"image attribute block", c.module_area + 6, changed},             // a key's first letter
      {"module information header", c.module_header_addr + 3, changed},  // its magic
      {"module payload", c.modules[3].start_address + 5, changed},
      {"padding before the payloads", c.modules[0].start_address - 1, changed},
      {"the signature itself", signature_end - 1, "signature does not verify"},
  };
  for (const Part &p : parts) {
    std::vector<uint8_t> bytes = original;
    // Flips one bit, the smallest possible change, which also makes sure that the byte differs.
    bytes[p.offset] ^= 0x01;
    w.dir.write("changed.efi", bytes);
    // A plain verify must find the change too, not only one that is given a certificate.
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
  // With -o the result goes to another file and the input is only read.
  Outcome copy = run({"sign", w.f("image.efi"), "--key", w.f("b.key"), "--cert", w.f("b.pem"), "-o",
                      w.f("copy.efi")});
  ASSERT_EQ(copy.status, 0) << copy.err;
  EXPECT_EQ(w.layout("image.efi").entries.size(), 1u);  // the input stays as it was

  // Without -o the input file itself is rewritten. The old signature is replaced and not joined by
  // a second one, so the table still holds one entry and a.pem no longer verifies.
  Outcome s = run({"sign", w.f("image.efi"), "--key", w.f("b.key"), "--cert", w.f("b.pem")});
  ASSERT_EQ(s.status, 0) << s.err;
  EXPECT_TRUE(
      contains(s.out, "by CN = bootimage test B; replaced the signature by CN = bootimage test A"))
      << s.out;
  EXPECT_EQ(w.layout("image.efi").entries.size(), 1u);
  EXPECT_EQ(run({"verify", w.f("image.efi"), "--cert", w.f("b.pem")}).status, 0);
  EXPECT_EQ(run({"verify", w.f("image.efi"), "--cert", w.f("a.pem")}).status, 1);
  // Nothing of the first signature may remain: taking off the second gives the bytes of an image
  // that was never signed.
  EXPECT_EQ(without_signature(w.dir.read("image.efi")), w.dir.read("plain.efi"));

  // Signing in place works the same way when there is no earlier signature to replace.
  ASSERT_EQ(run({"sign", w.f("plain.efi"), "--key", w.f("a.key"), "--cert", w.f("a.pem")}).status,
            0);
  EXPECT_EQ(run({"verify", w.f("plain.efi"), "--cert", w.f("a.pem")}).status, 0);
}

TEST(Signing, PassphraseFromAFileOrTheEnvironment) {
  Workspace w;
  // pass.txt ends in a newline and the key still opens, so the line end is not taken as part of
  // the passphrase.
  std::vector<std::string> from_file = w.build_args("file.efi");
  from_file.insert(from_file.end(), {"--sign-key", w.f("a-locked.key"), "--sign-cert", w.f("a.pem"),
                                     "--sign-passphrase-file", w.f("pass.txt")});
  Outcome b = run(from_file);
  EXPECT_EQ(b.status, 0) << b.err;
  ASSERT_EQ(run(w.build_args("plain.efi")).status, 0);
  // No passphrase file is named here, so the value handed to run() as environment is the only
  // source.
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
  // An empty passphrase_file leaves the option out, and a null passphrase means that the
  // environment has none. spoil prepares the workspace before the command runs and before its
  // files are listed.
  struct Case {
    const char *what;
    std::string key, cert, passphrase_file;
    const char *passphrase;  // from the environment
    int status;
    const char *message;
    std::function<void(Workspace &)> spoil;
  };
  auto nothing = [](Workspace &) {};
  // Each case has one fault and is otherwise in order, so the message can come only from that
  // fault. The wrong passphrase lacks just its last letter, and the large files are 1 MiB plus one
  // byte, the first size above the limit. Status 2 marks the one case that is a usage error; the
  // others give 1.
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
      {"key above 1 MiB", "big.key", "a.pem", "", nullptr, 1,
       "key, certificate and passphrase files above 1 MiB are refused",
       [](Workspace &w) { w.dir.write("big.key", std::vector<uint8_t>((1 << 20) + 1, 'k')); }},
      {"certificate above 1 MiB", "a.key", "big.pem", "", nullptr, 1,
       "key, certificate and passphrase files above 1 MiB are refused",
       [](Workspace &w) { w.dir.write("big.pem", std::vector<uint8_t>((1 << 20) + 1, 'c')); }},
      {"passphrase file above 1 MiB", "a-locked.key", "a.pem", "big.txt", nullptr, 1,
       "key, certificate and passphrase files above 1 MiB are refused",
       [](Workspace &w) { w.dir.write("big.txt", std::vector<uint8_t>((1 << 20) + 1, 'p')); }},
      {"osslsigncode not installed", "a.key", "a.pem", "", nullptr, 1,
       "cannot run 'osslsigncode': not installed (Debian package osslsigncode", nothing},
  };
  for (const Case &c : cases) {
    for (bool with_build : {true, false}) {
      std::string what = std::string(c.what) + (with_build ? " (build)" : " (sign)");
      // A new workspace for each case and command, so that files left by one run cannot influence
      // the next.
      Workspace w;
      c.spoil(w);
      // An output file already exists with known content, which shows that a failed run does not
      // replace, empty or delete it.
      w.dir.write_text("image.efi", "previous");
      ASSERT_EQ(run(w.build_args("input.efi")).status, 0);
      const std::vector<uint8_t> input = w.dir.read("input.efi");
      std::vector<std::string> args;
      // An empty name stays an empty argument. Passing it through f() would name a place in the
      // workspace instead of giving no certificate.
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
      // Listed after the setup and just before the command, so any difference at the end, such as
      // a temporary file, comes from the command under test.
      std::vector<std::string> before = w.dir.entries();
      std::string saved_path = getenv("PATH");
      // The key and certificate are good in this case, so the run gets as far as starting the
      // signing program, which it cannot find in this PATH.
      if (std::string(c.what) == "osslsigncode not installed")
        setenv("PATH", "/nonexistent", 1);
      Outcome r = run(args, c.passphrase);
      // Restored straight after the call, because the variable belongs to the whole process and
      // the next round has to find its programs again.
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

// With SOURCE_DATE_EPOCH the signing time is fixed: the same inputs give the
// same signed bytes, by build and by sign alike.
TEST(Signing, SameInputsAndSourceDateEpochGiveTheSameSignedBytes) {
  Workspace w;
  ASSERT_EQ(run(w.signed_build_args("one.efi")).status, 0);
  ASSERT_EQ(run(w.signed_build_args("two.efi")).status, 0);
  EXPECT_EQ(w.dir.read("one.efi"), w.dir.read("two.efi"));
  ASSERT_EQ(run(w.build_args("plain.efi")).status, 0);
  // Building without a signature and signing afterwards must end in the same bytes as signing
  // during the build.
  Outcome s = run({"sign", w.f("plain.efi"), "--key", w.f("a.key"), "--cert", w.f("a.pem"), "-o",
                   w.f("s.efi")});
  ASSERT_EQ(s.status, 0) << s.err;
  EXPECT_EQ(w.dir.read("s.efi"), w.dir.read("one.efi"));

  // Another signing time alone gives another signature.
  Cli_environment later;
  // One second later than the date run() uses, with everything else equal. The signing time is
  // part of what is signed, so the signature changes while the image under it, compared last, does
  // not.
  later.source_date_epoch = "1724510907";
  ASSERT_EQ(run_tool({"sign", w.f("plain.efi"), "--key", w.f("a.key"), "--cert", w.f("a.pem"), "-o",
                      w.f("later.efi")},
                     later)
                .status,
            0);
  EXPECT_NE(w.dir.read("later.efi"), w.dir.read("one.efi"));
  EXPECT_EQ(without_signature(w.dir.read("later.efi")), w.dir.read("plain.efi"));
}

// A signer whose certificate an intermediate issued, under the enrolled
// root: the signature carries the chain, and verify --cert ROOT accepts it.
TEST(Signing, IntermediateCertificatesLeadToTheEnrolledOne) {
  // A verify_status of -1 marks cases in which signing already fails and verify is never reached.
  struct Case {
    const char *what;
    std::vector<std::string> chain;
    int sign_status;
    const char *message;  // of the signing, or of verify --cert root.pem
    int verify_status;
  };
  // The chain is given from the signer's issuer upwards, and each certificate must have issued the
  // one before it. So b.pem fails in first place because it did not issue leaf.pem, and in second
  // place because it did not issue mid.pem. Leaving the chain out is no error when signing, but
  // then nothing links the leaf to root.pem and verify fails.
  const Case cases[] = {
      {"chain given", {"mid.pem"}, 0, "verifies with certificate", 0},
      {"no chain", {}, 0, "does not verify with certificate", 1},
      {"unrelated certificate as chain", {"b.pem"}, 1, "did not issue certificate", -1},
      {"chain beyond the issuer",
       {"mid.pem", "b.pem"},
       1,
       "intermediate certificate 2 (CN = bootimage test B) did not issue intermediate",
       -1},
      {"chain up to the root", {"mid.pem", "root.pem"}, 0, "verifies with certificate", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Workspace w;
    std::vector<std::string> args = w.build_args("image.efi");
    args.insert(args.end(), {"--sign-key", w.f("leaf.key"), "--sign-cert", w.f("leaf.pem")});
    // The option is repeated once for each certificate, and the order of the options is the order
    // of the chain.
    for (const std::string &link : c.chain)
      args.insert(args.end(), {"--sign-chain", w.f(link)});
    Outcome b = run(args);
    EXPECT_EQ(b.status, c.sign_status) << b.err;
    if (c.sign_status != 0) {
      EXPECT_TRUE(contains(b.err, c.message)) << b.err;
      // A refused chain must leave no image, so there is nothing to verify and the loop moves on.
      EXPECT_FALSE(std::filesystem::exists(w.f("image.efi")));
      continue;
    }
    Outcome v = run({"verify", w.f("image.efi"), "--cert", w.f("root.pem")});
    EXPECT_EQ(v.status, c.verify_status) << v.out;
    EXPECT_TRUE(contains(v.out, c.message)) << v.out;
    // The empty check has to come first, because back() needs at least one element.
    if (c.chain.empty() || c.chain.back() != "root.pem") {  // sbverify then wants the root
      EXPECT_EQ(run({"verify", w.f("image.efi"), "--cert", w.f("leaf.pem")}).status, 0);
    }
  }
}

// The signature made on one machine (sign --detach) and attached on another
// (sign --attach) gives the image that sign makes at once.
TEST(Signing, DetachedSignatureAttachedElsewhere) {
  Workspace w;
  ASSERT_EQ(run(w.build_args("plain.efi")).status, 0);
  const std::vector<uint8_t> plain = w.dir.read("plain.efi");
  // With --detach only the signature is written, and the image stays as it was, as the comparison
  // below shows.
  Outcome d = run({"sign", w.f("plain.efi"), "--key", w.f("a.key"), "--cert", w.f("a.pem"),
                   "--detach", w.f("image.p7s")});
  ASSERT_EQ(d.status, 0) << d.err;
  EXPECT_EQ(w.dir.read("plain.efi"), plain);
  std::vector<uint8_t> sig = w.dir.read("image.p7s");
  ASSERT_GT(sig.size(), 4u);
  EXPECT_EQ(sig[0], 0x30);  // DER

  // Attaching needs neither key nor certificate; the signer's name in the output comes from the
  // signature file.
  Outcome a = run({"sign", w.f("plain.efi"), "--attach", w.f("image.p7s"), "-o", w.f("att.efi")});
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_TRUE(contains(a.out, "by CN = bootimage test A, the signature from")) << a.out;
  ASSERT_EQ(run({"sign", w.f("plain.efi"), "--key", w.f("a.key"), "--cert", w.f("a.pem"), "-o",
                 w.f("direct.efi")})
                .status,
            0);
  // The two files can be equal only because run() fixes the signing time and RSA signing here
  // gives the same result for the same input.
  EXPECT_EQ(w.dir.read("att.efi"), w.dir.read("direct.efi"));
  EXPECT_EQ(run({"verify", w.f("att.efi"), "--cert", w.f("a.pem")}).status, 0);

  // Another image: the signature does not fit it, and nothing is written.
  std::vector<std::string> other = w.build_args("other.efi");
  // One more module makes a different image with another digest, so the signature made for
  // plain.efi cannot fit. The content of pass.txt does not matter here.
  other.insert(other.end(), {"--module", w.f("pass.txt")});
  ASSERT_EQ(run(other).status, 0);
  // Taken once other.efi exists, so the comparison shows that neither wrong.efi nor a temporary
  // file was created.
  std::vector<std::string> before = w.dir.entries();
  Outcome wrong =
      run({"sign", w.f("other.efi"), "--attach", w.f("image.p7s"), "-o", w.f("wrong.efi")});
  EXPECT_EQ(wrong.status, 1);
  EXPECT_TRUE(contains(wrong.err, "was not made for this image")) << wrong.err;
  EXPECT_EQ(w.dir.entries(), before);
  // a.pem is text and holds a certificate, so it is neither DER nor a signature.
  Outcome not_der =
      run({"sign", w.f("plain.efi"), "--attach", w.f("a.pem"), "-o", w.f("wrong.efi")});
  EXPECT_EQ(not_der.status, 1);
  EXPECT_TRUE(contains(not_der.err, "is not a PKCS#7 signed-data structure")) << not_der.err;
  // Attaching a finished signature and giving a key to make one exclude each other, which is a
  // usage error with status 2.
  EXPECT_EQ(
      run({"sign", w.f("plain.efi"), "--attach", w.f("image.p7s"), "--key", w.f("a.key")}).status,
      2);
}

// A SoftHSM token holding a.key: its signature is the one the key file
// gives (RSA signatures are deterministic), with the PIN from a file.
TEST(Signing, KeyInAPkcs11Token) {
  const char *module = "/usr/lib/softhsm/libsofthsm2.so";
  // A missing token library fails the test instead of skipping it, so the gap cannot go unnoticed.
  ASSERT_EQ(access(module, R_OK), 0) << module << ": Debian's softhsm2 (scripts/setup.sh)";
  Workspace w;
  // The directory has to exist before the token is initialised, since the configuration below
  // points SoftHSM to it.
  std::filesystem::create_directory(w.f("tokens"));
  w.dir.write_text("softhsm2.conf", "directories.tokendir = " + w.f("tokens") +
                                        "\nobjectstore.backend = file\nlog.level = ERROR\n");
  w.dir.write_text("pin.txt", "1234\n");
  w.dir.write_text("wrong-pin.txt", "4321\n");
  // Set in the process environment because both the softhsm2-util calls below and the programs
  // that the tool starts inherit it. It keeps the token in this workspace, away from any token of
  // the user.
  setenv("SOFTHSM2_CONF", w.f("softhsm2.conf").c_str(), 1);
  // Creates the token, converts a.key to unencrypted PKCS#8, the form that the import takes, and
  // imports it. The token label, object label and PIN must match the URI and pin.txt.
  shell(w.dir,
        "softhsm2-util --init-token --free --label bootimage --pin 1234 --so-pin 9999 && "
        "openssl pkcs8 -topk8 -nocrypt -in a.key -out a.p8 && "
        "softhsm2-util --import a.p8 --token bootimage --label signer --id 01 --pin 1234");
  const std::string uri = "pkcs11:token=bootimage;object=signer;type=private";
  ASSERT_EQ(run(w.build_args("plain.efi")).status, 0);
  ASSERT_EQ(run(w.signed_build_args("from-file.efi")).status, 0);
  // The option that gives a passphrase for a key file gives the PIN for a token. Only the
  // certificate, PIN file and output vary between the calls.
  auto sign = [&](const std::string &cert, const std::string &pin, const std::string &out) {
    return run({"sign", w.f("plain.efi"), "--key", uri, "--cert", w.f(cert), "--pkcs11-module",
                module, "--passphrase-file", w.f(pin), "-o", w.f(out)});
  };
  Outcome s = sign("a.pem", "pin.txt", "token.efi");
  ASSERT_EQ(s.status, 0) << s.err;
  // Equal bytes show that the signed image does not depend on where the key is kept.
  EXPECT_EQ(w.dir.read("token.efi"), w.dir.read("from-file.efi"));
  EXPECT_EQ(run({"verify", w.f("token.efi"), "--cert", w.f("a.pem")}).status, 0);

  std::vector<std::string> before = w.dir.entries();
  // The wrong PIN comes to light only when the signing program uses the token, so the message
  // reports that program's failure.
  Outcome wrong_pin = sign("a.pem", "wrong-pin.txt", "bad.efi");
  EXPECT_EQ(wrong_pin.status, 1);
  EXPECT_TRUE(contains(wrong_pin.err, "osslsigncode failed")) << wrong_pin.err;
  // The PIN is right here, but the token holds the key of a.pem, so the pair is refused just as it
  // is with key files.
  Outcome other_cert = sign("b.pem", "pin.txt", "bad.efi");
  EXPECT_EQ(other_cert.status, 1);
  EXPECT_TRUE(contains(other_cert.err, "does not belong to certificate")) << other_cert.err;
  // Covers both failed attempts at once: neither may have left bad.efi or a temporary file.
  EXPECT_EQ(w.dir.entries(), before);
  // A missing PIN gets a message of its own that asks for it.
  Outcome no_pin = run({"sign", w.f("plain.efi"), "--key", uri, "--cert", w.f("a.pem"),
                        "--pkcs11-module", module, "-o", w.f("bad.efi")});
  EXPECT_EQ(no_pin.status, 1);
  EXPECT_TRUE(contains(no_pin.err, "is in a token: give its PIN")) << no_pin.err;
  // The variable holds for the whole process, so later tests must not find it set.
  unsetenv("SOFTHSM2_CONF");
}

TEST(Signing, TemplateWithoutCertificateDirectoryIsRefusedBeforeSigning) {
  Workspace w;
  std::vector<uint8_t> tmpl = Fake::synthetic_template();
  // The certificate table has index 4 among the PE data directories, counted from 0. A count of 4
  // ends just before it, which leaves no entry where the place of a signature could be recorded.
  Le::store(&tmpl[parse_pe(tmpl, "t").optional_header],
            Pe::Optional_header::number_of_rva_and_sizes, 4);
  // Takes the place of the workspace's template, so the ordinary build command below reads the
  // altered one.
  w.dir.write("bootstrap.efi", tmpl);
  Outcome r = run(w.signed_build_args("image.efi"));
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "image.efi: cannot be signed: PE header has 4 data directories"))
      << r.err;
  EXPECT_FALSE(std::filesystem::exists(w.f("image.efi")));
}

}  // namespace

// Images that earlier tools wrote, the module area inside the loader's
// grown data section: every command reads them as it reads today's layout
// (the module area lies at the same addresses in both), and signing covers
// the whole file.
TEST(Old_layout_image, IsListedVerifiedExtractedSignedAndBooted) {
  Workspace w;
  ASSERT_EQ(run(w.build_args("new.efi")).status, 0);
  const std::vector<uint8_t> now = w.dir.read("new.efi");
  const std::vector<uint8_t> old = old_layout_image(now);
  // The old layout has one section fewer, because the module area is part of the loader's data
  // section and has none of its own. This confirms that the conversion took place before anything
  // is compared.
  ASSERT_EQ(parse_pe(old, "old").sections.size(), parse_pe(now, "new").sections.size() - 1);
  const std::string image = w.dir.write("old.efi", old);
  // Runs one command on the old image and again on the new one, and expects the same output.
  // Returns the old image's result for further checks.
  auto same = [&](std::vector<std::string> args) {
    Outcome a = run(args);
    // Only an argument that equals the old image's path is exchanged; all others stay the same for
    // both runs.
    std::replace(args.begin(), args.end(), image, w.f("new.efi"));
    Outcome b = run(args);
    EXPECT_EQ(a.status, 0) << args[0] << ": " << a.out << a.err;
    // The two outputs differ in the file name they print, so each occurrence is replaced by the
    // same word before the comparison. The loop ends because every pass removes one occurrence and
    // the new word does not contain the path.
    auto on = [&](std::string text, const std::string &name) {
      for (size_t at; (at = text.find(name)) != std::string::npos;)
        text.replace(at, name.size(), "IMAGE");
      return text;
    };
    EXPECT_EQ(on(a.out, image), on(b.out, w.f("new.efi"))) << args[0];
    return a;
  };
  same({"list", image});
  EXPECT_TRUE(contains(same({"verify", image}).out, image + ": ok")) << run({"verify", image}).out;
  same({"boot", image});
  // Not run through same(), because what counts here is the extracted file, which has to equal the
  // module that went in.
  ASSERT_EQ(run({"extract", image, "config.txt", "-o", w.f("config.out")}).status, 0);
  EXPECT_EQ(w.dir.read("config.out"), w.dir.read("config.txt"));

  Outcome s = run(
      {"sign", image, "--key", w.f("a.key"), "--cert", w.f("a.pem"), "-o", w.f("old-signed.efi")});
  ASSERT_EQ(s.status, 0) << s.err;
  Outcome v = run({"verify", w.f("old-signed.efi"), "--cert", w.f("a.pem")});
  EXPECT_EQ(v.status, 0) << v.out;
  EXPECT_TRUE(contains(v.out, "covers the whole file")) << v.out;
  EXPECT_TRUE(contains(v.out, "verifies with certificate")) << v.out;
  // Signing keeps the old layout: with the signature taken off, the file is byte for byte the one
  // before and was not rewritten in today's form.
  EXPECT_EQ(without_signature(w.dir.read("old-signed.efi")), old);
}
