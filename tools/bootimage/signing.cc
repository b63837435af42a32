#include "bootimage/signing.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <string.h>

#include <memory>

#include "bootimage/error.h"
#include "bootimage/file_io.h"
#include "bootimage/run_program.h"
#include "bootimage/text_escape.h"

namespace bootimage {

namespace {

constexpr char sbsigntool_hint[] = "Debian package sbsigntool; scripts/setup.sh installs it";

struct Free_bio {
  void operator()(BIO *b) const { BIO_free(b); }
};
struct Free_key {
  void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
struct Free_cert {
  void operator()(X509 *c) const { X509_free(c); }
};
struct Free_pkcs7 {
  void operator()(PKCS7 *p) const { PKCS7_free(p); }
};
using Bio = std::unique_ptr<BIO, Free_bio>;
using Key = std::unique_ptr<EVP_PKEY, Free_key>;
using Cert = std::unique_ptr<X509, Free_cert>;
using Pkcs7 = std::unique_ptr<PKCS7, Free_pkcs7>;

// What libcrypto said last, for messages; clears its error queue.
std::string crypto_reason() {
  unsigned long code = ERR_peek_last_error();
  const char *reason = code ? ERR_reason_error_string(code) : nullptr;
  ERR_clear_error();
  return reason ? reason : "no reason given";
}

Bio memory_bio(const std::string &data) {
  return Bio(BIO_new_mem_buf(data.data(), static_cast<int>(data.size())));
}

std::string bio_text(BIO *b) {
  char *p;
  long n = BIO_get_mem_data(b, &p);
  return std::string(p, static_cast<size_t>(n));
}

// what: the file's role, for messages.
std::string file_text(const std::string &path, const char *what) {
  std::vector<uint8_t> bytes;
  try {
    bytes = read_file(path);
  } catch (const Error &e) {
    throw Error(std::string(what) + ": " + e.what());
  }
  std::string text(bytes.begin(), bytes.end());
  OPENSSL_cleanse(bytes.data(), bytes.size());
  return text;
}

struct Passphrase_request {
  const std::string *passphrase;
  bool asked = false;
};

int give_passphrase(char *buf, int size, int, void *user) {
  auto *request = static_cast<Passphrase_request *>(user);
  request->asked = true;
  const std::string *p = request->passphrase;
  if (!p || p->size() > static_cast<size_t>(size))
    return -1;
  memcpy(buf, p->data(), p->size());
  return static_cast<int>(p->size());
}

// The passphrase and where it came from (empty: none given).
std::string passphrase_of(const Signing_options &options, const char *from_environment,
                          std::string *source) {
  if (!options.passphrase_file.empty()) {
    *source = "from '" + escaped(options.passphrase_file) + "'";
    std::string text = file_text(options.passphrase_file, "passphrase file");
    std::string line = text.substr(0, text.find('\n'));
    OPENSSL_cleanse(&text[0], text.size());
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    return line;
  }
  if (from_environment) {
    *source = std::string("from ") + passphrase_variable;
    return from_environment;
  }
  return "";
}

Key read_key(const Signing_options &options, const char *from_environment) {
  const std::string &path = options.key_path;
  std::string pem = file_text(path, "signing key");
  std::string source;
  std::string passphrase = passphrase_of(options, from_environment, &source);
  const bool given = !source.empty();
  Passphrase_request request{given ? &passphrase : nullptr};
  Bio bio = memory_bio(pem);
  Key key(PEM_read_bio_PrivateKey(bio.get(), nullptr, give_passphrase, &request));
  OPENSSL_cleanse(&pem[0], pem.size());
  OPENSSL_cleanse(&passphrase[0], passphrase.size());
  if (!key && request.asked && !given)
    throw Error("key '" + escaped(path) +
                "' is protected by a passphrase; give it in a file (--passphrase-file, "
                "or --sign-passphrase-file with build) or in the environment variable " +
                std::string(passphrase_variable));
  if (!key && request.asked)
    throw Error("cannot decrypt key '" + escaped(path) + "' with the passphrase " + source +
                ": wrong passphrase? (libcrypto: " + crypto_reason() + ")");
  if (!key)
    throw Error("cannot read key '" + escaped(path) +
                "': not a PEM private key (libcrypto: " + crypto_reason() + ")");
  if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA)
    throw Error("key '" + escaped(path) +
                "' is not an RSA key; UEFI firmware checks RSA signatures only");
  ERR_clear_error();
  return key;
}

Cert read_cert(const std::string &path) {
  std::string data = file_text(path, "certificate");
  Bio bio = memory_bio(data);
  Cert cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  if (!cert) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(data.data());
    cert.reset(d2i_X509(nullptr, &p, static_cast<long>(data.size())));
  }
  if (!cert)
    throw Error("cannot read certificate '" + escaped(path) +
                "': not an X.509 certificate in PEM or DER form");
  ERR_clear_error();
  return cert;
}

std::string cert_pem(X509 *cert) {
  Bio out(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(out.get(), cert);
  return bio_text(out.get());
}

std::string subject_of(X509 *cert) {
  Bio out(BIO_new(BIO_s_mem()));
  X509_NAME_print_ex(out.get(), X509_get_subject_name(cert), 0, XN_FLAG_ONELINE);
  return bio_text(out.get());
}

// The certificate whose key made the (first) signer's signature.
Cert signer_certificate(const Certificate_entry &entry, std::string *reason) {
  const unsigned char *p = entry.data;
  Pkcs7 p7(d2i_PKCS7(nullptr, &p, static_cast<long>(entry.data_size)));
  if (!p7 || !PKCS7_type_is_signed(p7.get())) {
    ERR_clear_error();
    *reason = "not a PKCS#7 signed-data structure";
    return nullptr;
  }
  STACK_OF(X509) *signers = PKCS7_get0_signers(p7.get(), nullptr, 0);
  Cert cert;
  if (signers && sk_X509_num(signers) > 0) {
    cert.reset(sk_X509_value(signers, 0));
    X509_up_ref(cert.get());
  } else {
    *reason = "the signature carries no signer certificate";
  }
  sk_X509_free(signers);
  ERR_clear_error();
  return cert;
}

std::string join(const std::vector<std::string> &parts, const char *separator) {
  std::string s;
  for (const std::string &p : parts)
    s += (s.empty() ? "" : separator) + p;
  return s;
}

}  // namespace

Signing_key::Signing_key(const Signing_options &options, const char *passphrase) {
  if (options.key_path.empty() || options.cert_path.empty())
    throw Error("signing needs both a key and its certificate");
  Key key = read_key(options, passphrase);
  Cert cert = read_cert(options.cert_path);
  if (X509_check_private_key(cert.get(), key.get()) != 1) {
    ERR_clear_error();
    throw Error("key '" + escaped(options.key_path) + "' does not belong to certificate '" +
                escaped(options.cert_path) + "' (their public keys differ)");
  }
  Bio out(BIO_new(BIO_s_mem()));
  if (PEM_write_bio_PrivateKey(out.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
    throw Error("cannot hand key '" + escaped(options.key_path) + "' on: " + crypto_reason());
  key_pem_ = bio_text(out.get());
  cert_pem_ = cert_pem(cert.get());
  subject_ = escaped(subject_of(cert.get()));
}

Signing_key::~Signing_key() { OPENSSL_cleanse(&key_pem_[0], key_pem_.size()); }

void Signing_key::sign_file(const std::string &path, const std::string &name) const {
  {
    std::vector<uint8_t> bytes = read_file(path);
    Signature_layout layout = read_signature_layout(bytes, parse_pe(bytes, name));
    if (layout.is_signed())
      throw Error(name + ": already signed; remove the signature first");
    if (!layout.problems.empty())
      throw Error(name + ": cannot be signed: " + layout.problems.front());
  }
  // sbsign hashes the whole input before it writes, so it may write over
  // its input.
  Program_result r =
      run_program({"sbsign", "--key", "/dev/fd/" + std::to_string(program_input_fd(0)), "--cert",
                   "/dev/fd/" + std::to_string(program_input_fd(1)), "--output", path, path},
                  {key_pem_, cert_pem_}, sbsigntool_hint);
  if (r.status != 0)
    throw Error(name + ": sbsign failed (status " + std::to_string(r.status) + "):\n" +
                escaped_lines(r.output));
  std::vector<uint8_t> signed_bytes = read_file(path);
  Signature_layout layout = read_signature_layout(signed_bytes, parse_pe(signed_bytes, name));
  if (layout.entries.size() != 1 || !layout.problems.empty())
    throw Error(name + ": sbsign wrote a certificate table that is not sound: " +
                (layout.problems.empty() ? std::to_string(layout.entries.size()) + " signatures"
                                         : layout.problems.front()));
}

std::string signer_subject(const Certificate_entry &entry) {
  std::string reason;
  Cert cert = signer_certificate(entry, &reason);
  // The name comes from the image: printed escaped like its other texts.
  return cert ? escaped(subject_of(cert.get())) : "(" + reason + ")";
}

std::string describe_signature(const Signature_layout &layout, bool checked) {
  if (!layout.is_signed())
    return "none (unsigned)";
  if (layout.entries.empty())
    return "a certificate table without a usable signature";
  std::vector<std::string> subjects;
  for (const Certificate_entry &e : layout.entries)
    subjects.push_back(signer_subject(e));
  const std::string unchecked = checked ? "" : " (not verified; use verify)";
  std::string text = layout.entries.size() == 1
                         ? "signed" + unchecked + " by " + subjects[0]
                         : std::to_string(layout.entries.size()) + " signatures" + unchecked +
                               ", by " + join(subjects, "; ");
  if (layout.covers_whole_file())
    return text + "; covers the whole file (all but its checksum and certificate table)";
  return text + "; " + std::to_string(layout.uncovered_bytes) +
         " bytes of the file lie outside what it covers";
}

Signature_check check_signature(const std::string &image_path, const Signature_layout &layout,
                                const std::string &cert_path) {
  if (layout.entries.empty())
    return {false, cert_path.empty() ? "the image is not signed"
                                     : "the image is not signed; nothing to check against '" +
                                           escaped(cert_path) + "'"};
  Cert cert;
  if (cert_path.empty()) {
    std::string reason;
    cert = signer_certificate(layout.entries.front(), &reason);
    if (!cert)
      return {false, "the signature cannot be checked: " + reason};
  } else {
    cert = read_cert(cert_path);
  }
  Program_result r = run_program(
      {"sbverify", "--cert", "/dev/fd/" + std::to_string(program_input_fd(0)), image_path},
      {cert_pem(cert.get())}, sbsigntool_hint);
  if (r.status == 0)
    return {true, cert_path.empty()
                      ? "the image is unchanged since it was signed (give --cert "
                        "CERT to check who signed it)"
                      : "the signature verifies with certificate '" + escaped(cert_path) + "'"};
  if (r.output.find("Image fails hash check") != std::string::npos)
    return {false,
            "the image was changed after it was signed: its Authenticode digest no longer "
            "matches the signed one"};
  if (!cert_path.empty())
    return {false, "the signature does not verify with certificate '" + escaped(cert_path) + "' (" +
                       escaped(subject_of(cert.get())) + ")"};
  return {false, "the signature does not verify with the signer's own certificate:\n" +
                     escaped_lines(r.output)};
}

}  // namespace bootimage
