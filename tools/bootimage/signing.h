// Signing boot images for UEFI Secure Boot and checking their signatures.
// Debian's sbsigntool makes and checks the Authenticode signature (sbsign,
// sbverify, run as programs); OpenSSL's libcrypto reads the key with its
// passphrase and the certificates, so that a missing file, a wrong
// passphrase or a key that does not belong to the certificate is reported
// plainly before anything is signed. Decrypted keys reach sbsign through a
// pipe, never through a file.
#pragma once

#include <string>
#include <vector>

#include "bootimage/signature_layout.h"

namespace bootimage {

// The environment variable a key's passphrase may come from.
constexpr char passphrase_variable[] = "BOOTIMAGE_KEY_PASSPHRASE";

struct Signing_options {
  std::string key_path, cert_path;
  std::string passphrase_file;  // its first line; empty: the environment's, if any
  bool requested() const { return !key_path.empty() || !cert_path.empty(); }
};

class Signing_key {
public:
  // Reads and checks key and certificate; throws Error with the reason.
  // passphrase: the environment's (null when unset); a passphrase file
  // outranks it.
  Signing_key(const Signing_options &options, const char *passphrase);
  ~Signing_key();  // wipes the decrypted key
  Signing_key(const Signing_key &) = delete;
  Signing_key &operator=(const Signing_key &) = delete;

  // The certificate's subject in OpenSSL's one-line form.
  const std::string &subject() const { return subject_; }
  // Signs the unsigned PE image in the file at path, in place; messages
  // call it name.
  void sign_file(const std::string &path, const std::string &name) const;

private:
  std::string key_pem_, cert_pem_, subject_;
};

// Subject of the certificate that made the signature; a reason in
// parentheses when the signature names none.
std::string signer_subject(const Certificate_entry &entry);

// "none (unsigned)" or who signed and whether the signature covers the
// whole file. checked: false where nobody checks the signature, which is
// then called "signed (not verified; use verify)".
std::string describe_signature(const Signature_layout &layout, bool checked = true);

struct Signature_check {
  bool ok = false;
  std::string message;
};

// Checks the signed image in the file at image_path with sbverify, against
// the certificate at cert_path or, when that is empty, against the signer's
// own certificate (which shows that nothing changed since the signing, not
// who signed).
Signature_check check_signature(const std::string &image_path, const Signature_layout &layout,
                                const std::string &cert_path);

}  // namespace bootimage
