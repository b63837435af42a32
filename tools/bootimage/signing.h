// Signing boot images for UEFI Secure Boot and checking their signatures.
// Debian's osslsigncode makes the Authenticode signature (it takes a signing
// time, intermediate certificates and keys in PKCS#11 tokens) and
// sbsigntool's sbverify checks it, both run as programs; OpenSSL's libcrypto
// reads the key with its passphrase and the certificates first, so that a
// missing file, a wrong passphrase, a key that does not belong to the
// certificate or a chain that does not lead to it is reported plainly
// before anything is signed. Decrypted keys reach osslsigncode through a
// pipe, never through a file.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "bootimage/key_passphrase.h"
#include "bootimage/signature_layout.h"

namespace bootimage {

// Key, certificate and passphrase files larger than this are refused
// unread.
constexpr uint64_t key_file_limit = 1 << 20;

struct Signing_options {
  // A PEM file, or a PKCS#11 URI ("pkcs11:token=...;object=...") of a key
  // in a token, whose PIN then comes like a passphrase.
  std::string key_path, cert_path;
  std::string passphrase_file;     // its first line; empty: the environment's, if any
  std::vector<std::string> chain;  // intermediate certificates, signer's issuer first
  std::string pkcs11_module;       // the token's PKCS#11 library; default: p11-kit's proxy
  // The signing time recorded in the signature, seconds since 1970 (from
  // SOURCE_DATE_EPOCH); negative: the time of signing.
  long long signing_time = -1;
  bool requested() const { return !key_path.empty() || !cert_path.empty(); }
  bool token_key() const { return key_path.rfind("pkcs11:", 0) == 0; }
};

// The text of a small file (a key, a certificate, a passphrase); what names
// its role in messages. Refuses a file above key_file_limit.
std::string small_file_text(const std::string &path, const char *what);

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
  Signing_options options_;
  std::string pkcs12_;     // a key from a file, with its certificate and chain, unencrypted
  std::string certs_pem_;  // a token's key: the certificate and the chain
  std::string pin_;
  std::string subject_;
};

// The PKCS#7 SignedData of a certificate table entry as DER, without the
// padding the entry may carry behind it (what sign --detach writes).
std::string signature_der(const Certificate_entry &entry);

// Attaches the detached signature (DER PKCS#7, as sign --detach writes it)
// to the unsigned PE image in the file at path, in place, and checks that
// it was made for this image.
void attach_signature(const std::string &path, const std::string &name,
                      const std::string &signature_path);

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
