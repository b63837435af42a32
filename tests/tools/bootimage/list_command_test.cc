// What list says about a signature: who signed and the range it covers,
// never that it is valid, since list does not check it.
#include "bootimage/list_command.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "bootimage/cli.h"
#include "bootimage/image_reader.h"
#include "fakes/tool_workspace.h"

using namespace bootimage;
using namespace Fake;

namespace {

Outcome run(const std::vector<std::string> &args) { return run_dated(args); }

// Gives the line without its newline, or an empty string if there is none, so a missing line fails
// the comparison instead of making substr throw. On a last line without a newline, substr stops at
// the end of the text.
std::string signature_line(const std::string &listing) {
  size_t at = listing.find("signature: ");
  return at == std::string::npos ? "" : listing.substr(at, listing.find('\n', at) - at);
}

TEST(List_command, ASignatureIsShownAsNotVerified) {
  Tool_workspace w;
  std::string line = "cd '" + w.dir.path +
                     "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout k.key -out k.crt "
                     "-days 1 -subj '/CN=list test' >/dev/null 2>&1";
  // The certificate is self-signed; its CN, "list test", is the signer's name expected in the
  // listing below.
  ASSERT_EQ(system(line.c_str()), 0);
  ASSERT_EQ(run({"build", "-t", w.tmpl, "-o", w.f("plain.efi"), "--kernel", w.f("test_kernel"),
                 "--module", w.f("config.txt")})
                .status,
            0);
  // With -o the signed image goes to a new file, so plain.efi stays unsigned for the first case.
  ASSERT_EQ(run({"sign", w.f("plain.efi"), "--key", w.f("k.key"), "--cert", w.f("k.crt"), "-o",
                 w.f("signed.efi")})
                .status,
            0);
  std::vector<uint8_t> bytes = w.dir.read("signed.efi");
  bytes[read_image(bytes).modules[1].start_address] ^= 1;  // changed after signing
  w.dir.write("changed.efi", bytes);

  const std::string unverified =
      "signature: signed (not verified; use verify) by CN = list test; covers the whole file "
      "(all but its checksum and certificate table)";
  // signed.efi and changed.efi share one expected line and differ only in verify's status, 0
  // against 1: that pair shows the line does not depend on whether the signature holds.
  const struct {
    const char *image;
    std::string line;
    int verify_status;
  } cases[] = {
      {"plain.efi", "signature: none (unsigned)", 0},
      {"signed.efi", unverified, 0},
      {"changed.efi", unverified, 1},
  };
  for (const auto &c : cases) {
    Outcome l = run({"list", w.f(c.image)});
    EXPECT_EQ(signature_line(l.out), c.line) << c.image;
    EXPECT_EQ(run({"verify", w.f(c.image)}).status, c.verify_status) << c.image;
  }
}

}  // namespace
