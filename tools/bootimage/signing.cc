/*
 * Signs PE images with osslsigncode, attaches signatures made elsewhere, and checks and describes
 * signatures, using libcrypto for keys and certificates and sbverify for the verdict. A
 * Signing_key loads and checks its certificates and its key or PIN once; sign_file then hands them
 * to osslsigncode through pipes for each image. attach_signature writes the certificate table
 * itself and then has check_signature confirm that the signature belongs to the image. Both ways
 * of signing read the finished file back before they report success. Copies of secrets are
 * overwritten once they have served.
 */
#include "bootimage/signing.h"

#include <errno.h>
#include <fcntl.h>
#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "bootimage/error.h"
#include "bootimage/file_io.h"
#include "bootimage/pe_image.h"
#include "bootimage/run_program.h"
#include "bootimage/text_escape.h"

namespace bootimage {

namespace {

constexpr char sbsigntool_hint[] = "Debian package sbsigntool; scripts/setup.sh installs it";
constexpr char osslsigncode_hint[] = "Debian package osslsigncode; scripts/setup.sh installs it";
// Where Debian's p11-kit puts its proxy of every configured token.
constexpr char p11_kit_proxy[] = "/usr/lib/x86_64-linux-gnu/p11-kit-proxy.so";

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
struct Free_pkcs12 {
  void operator()(PKCS12 *p) const { PKCS12_free(p); }
};
// Frees the stack and drops one reference to each certificate in it, so whoever pushes a
// certificate that has another owner must take a reference first, as pkcs12_of does.
struct Free_certs {
  void operator()(STACK_OF(X509) * s) const { sk_X509_pop_free(s, X509_free); }
};
using Bio = std::unique_ptr<BIO, Free_bio>;
using Key = std::unique_ptr<EVP_PKEY, Free_key>;
using Cert = std::unique_ptr<X509, Free_cert>;
using Pkcs7 = std::unique_ptr<PKCS7, Free_pkcs7>;
using Pkcs12 = std::unique_ptr<PKCS12, Free_pkcs12>;
using Certs = std::unique_ptr<STACK_OF(X509), Free_certs>;

// What libcrypto said last, for messages; clears its error queue.
std::string crypto_reason() {
  // Has to run before anything else clears the queue. A code of 0 means that the queue was empty.
  unsigned long code = ERR_peek_last_error();
  const char *reason = code ? ERR_reason_error_string(code) : nullptr;
  ERR_clear_error();
  return reason ? reason : "no reason given";
}

// The BIO reads data in place, so data must outlive it. The cast to int holds because the callers
// pass text from small_file_text, which is limited to 1 MiB.
Bio memory_bio(const std::string &data) {
  return Bio(BIO_new_mem_buf(data.data(), static_cast<int>(data.size())));
}

std::string bio_text(BIO *b) {
  char *p;
  // p points into the BIO's own buffer; the bytes are copied out before the BIO is freed.
  long n = BIO_get_mem_data(b, &p);
  return std::string(p, static_cast<size_t>(n));
}

std::string file_text(const std::string &path, const char *what) {
  return small_file_text(path, what);
}

// Links read_key with the callback below: a null passphrase means that none was given, and asked
// comes back true when the key turned out to be encrypted.
struct Passphrase_request {
  const std::string *passphrase;
  bool asked = false;
};

// Having a callback at all keeps libcrypto from prompting on the terminal. -1 makes the decryption
// fail, also for a passphrase longer than the buffer, which is refused rather than cut short. No
// terminating zero is needed, as the length is returned.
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
  // The file wins over the environment variable. source is filled in whenever one of them is
  // present, so a caller can tell an empty passphrase from a missing one.
  if (!options.passphrase_file.empty()) {
    *source = "from '" + escaped(options.passphrase_file) + "'";
    std::string text = file_text(options.passphrase_file, "passphrase file");
    // Only the first line counts, without its line end: a file holding "abc\r\n" gives "abc".
    // Without a newline, find returns npos and the whole text is taken.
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
  // Both secrets are wiped before the checks below can throw. The BIO still points into pem but is
  // not read again.
  OPENSSL_cleanse(&pem[0], pem.size());
  OPENSSL_cleanse(&passphrase[0], passphrase.size());
  // asked tells the failures apart: an encrypted key without a passphrase, an encrypted key that
  // the given passphrase does not open, and, when the callback never ran, a file that holds no
  // readable PEM key.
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
  // Success may leave entries in the error queue too; cleared, they cannot turn up in a later
  // crypto_reason().
  ERR_clear_error();
  return key;
}

// Every certificate in the file: PEM ones one after the other, or one in
// DER form.
std::vector<Cert> read_certs(const std::string &path, const char *what) {
  std::string data = file_text(path, what);
  std::vector<Cert> certs;
  Bio bio = memory_bio(data);
  // The loop ends when no further PEM certificate can be read, which leaves an error in the queue
  // that is cleared below.
  while (X509 *c = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr))
    certs.emplace_back(c);
  if (certs.empty()) {
    // d2i_X509 moves the pointer it is given, so it gets one of its own.
    const unsigned char *p = reinterpret_cast<const unsigned char *>(data.data());
    if (X509 *c = d2i_X509(nullptr, &p, static_cast<long>(data.size())))
      certs.emplace_back(c);
  }
  ERR_clear_error();
  if (certs.empty())
    throw Error("cannot read " + std::string(what) + " '" + escaped(path) +
                "': not an X.509 certificate in PEM or DER form");
  return certs;
}

// Index 0 exists because read_certs throws rather than return an empty list. In a file with
// several certificates the signer's must come first; the others are dropped here.
Cert read_cert(const std::string &path) { return std::move(read_certs(path, "certificate")[0]); }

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
  // On failure the result is null and *reason says why; on success *reason is left alone.
  const unsigned char *p = entry.data;
  Pkcs7 p7(d2i_PKCS7(nullptr, &p, static_cast<long>(entry.data_size)));
  if (!p7 || !PKCS7_type_is_signed(p7.get())) {
    ERR_clear_error();
    *reason = "not a PKCS#7 signed-data structure";
    return nullptr;
  }
  // The stack is ours to free, but the certificates in it belong to p7. The extra reference taken
  // below lets the result outlive p7, and sk_X509_free releases the stack alone.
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

// The chain from the signer's certificate up: each certificate issued and
// signed by the next one.
void check_chain(X509 *signer, const std::vector<Cert> &chain, const std::string &cert_path) {
  // For a chain of A and B, A must have issued the signer's certificate and B must have issued A.
  // An empty chain passes, and the last certificate need not be a root.
  X509 *below = signer;
  std::string below_name = "certificate '" + escaped(cert_path) + "'";
  for (size_t i = 0; i < chain.size(); ++i) {
    X509 *issuer = chain[i].get();
    EVP_PKEY *issuer_key = X509_get0_pubkey(issuer);
    // X509_check_issued compares names and extensions but does not verify the signature, so
    // X509_verify has to confirm that the issuer's key really made it.
    bool issued = X509_check_issued(issuer, below) == X509_V_OK && issuer_key &&
                  X509_verify(below, issuer_key) == 1;
    ERR_clear_error();
    if (!issued)
      throw Error("intermediate certificate " + std::to_string(i + 1) + " (" +
                  escaped(subject_of(issuer)) + ") did not issue " + below_name + " (" +
                  escaped(subject_of(below)) + "); give the chain from the signer's issuer up");
    below = issuer;
    below_name = "intermediate certificate " + std::to_string(i + 1);
  }
}

std::vector<Cert> read_chain(const std::vector<std::string> &paths) {
  // Keeps the order of the files and of the certificates within each file, which is the order
  // check_chain walks.
  std::vector<Cert> chain;
  for (const std::string &p : paths)
    for (Cert &c : read_certs(p, "intermediate certificate"))
      chain.push_back(std::move(c));
  return chain;
}

// Key, certificate and chain as one unencrypted PKCS#12 (DER), the form
// osslsigncode reads from a pipe in one go.
std::string pkcs12_of(EVP_PKEY *key, X509 *cert, const std::vector<Cert> &chain) {
  Certs ca(sk_X509_new_null());
  for (const Cert &c : chain) {
    // ca frees its certificates while chain keeps its own, so each one needs a second reference.
    X509_up_ref(c.get());
    sk_X509_push(ca.get(), c.get());
  }
  // The empty password must match the empty -pass argument in sign_file, and the zeros choose
  // libcrypto's defaults. Anyone who has the result has the key, so it must be kept as secret as
  // the key itself.
  Pkcs12 p12(PKCS12_create("", nullptr, key, cert, ca.get(), 0, 0, 0, 0, 0));
  if (!p12)
    throw Error("cannot hand the key on: " + crypto_reason());
  Bio out(BIO_new(BIO_s_mem()));
  i2d_PKCS12_bio(out.get(), p12.get());
  return bio_text(out.get());
}

// Runs osslsigncode on the unsigned image at path with the arguments
// before "-in" (inputs: what those read from pipes), writing the signed
// image in its place: the unsigned one stays readable through a descriptor
// while osslsigncode, which writes only new files, makes the new one.
Program_result run_osslsigncode(std::vector<std::string> argv,
                                const std::vector<std::string> &inputs, const std::string &path) {
  // The order matters: once open, the file stays readable after unlink has removed its name, and
  // the name must be free before osslsigncode can create its output there. From then on path no
  // longer leads to the unsigned image, even if signing fails.
  Fd unsigned_image(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (unsigned_image.fd < 0 || unlink(path.c_str()) != 0)
    throw Error(system_error("sign", path));
  // The image's descriptor comes after those of the inputs: with one input it is /dev/fd/4, with
  // two it is /dev/fd/5.
  argv.insert(
      argv.end(),
      {"-in", "/dev/fd/" + std::to_string(program_input_fd(static_cast<unsigned>(inputs.size()))),
       "-out", path});
  return run_program(argv, inputs, osslsigncode_hint, {unsigned_image.fd});
}

// The one sound signature osslsigncode must have written.
void check_signed_file(const std::string &path, const std::string &name, const char *what) {
  // Reads the file again from disk instead of relying on the exit status. The layout check also
  // compares a checksum that is not 0 with the file's contents.
  Mapped_file f(path);
  Signature_layout layout =
      read_signature_layout(f.data(), f.size(), parse_pe(f.data(), f.size(), path));
  if (layout.entries.size() != 1 || !layout.problems.empty())
    throw Error(name + ": " + what + " wrote a certificate table that is not sound: " +
                (layout.problems.empty() ? std::to_string(layout.entries.size()) + " signatures"
                                         : layout.problems.front()));
}

std::string join(const std::vector<std::string> &parts, const char *separator) {
  std::string s;
  for (const std::string &p : parts)
    s += (s.empty() ? "" : separator) + p;
  return s;
}

}  // namespace

std::string small_file_text(const std::string &path, const char *what) {
  Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st;
  // fstat looks at the descriptor that is read below, so type and size belong to the same file
  // even if path is replaced meanwhile.
  if (fd.fd < 0 || fstat(fd.fd, &st) != 0)
    throw Error(std::string(what) + ": " + system_error("read", path));
  if (S_ISDIR(st.st_mode))
    throw Error(std::string(what) + ": cannot read '" + escaped(path) + "': not a regular file");
  // A regular file that is too large is refused before a byte of it is read. Pipes have no useful
  // size and are caught by the check in the loop.
  if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > key_file_limit)
    throw Error(std::string(what) + " '" + escaped(path) + "' is " + std::to_string(st.st_size) +
                " bytes; key, certificate and passphrase files above 1 MiB are refused");
  // A pipe or device is read up to one byte past the limit.
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fd.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      throw Error(std::string(what) + ": " + system_error("read", path));
    if (n == 0)
      break;
    text.append(buffer, static_cast<size_t>(n));
    // Checked after each chunk, so text never grows more than one buffer beyond the limit, also
    // when a file grows while it is read.
    if (text.size() > key_file_limit) {
      // What was read so far may be part of a key or passphrase, so it is wiped before the throw.
      OPENSSL_cleanse(&text[0], text.size());
      throw Error(std::string(what) + " '" + escaped(path) +
                  "' holds more than 1 MiB; key, certificate and passphrase files above 1 MiB "
                  "are refused");
    }
  }
  // The buffer still holds the last chunk, which may be secret as well.
  OPENSSL_cleanse(buffer, sizeof buffer);
  return text;
}

// Does all the checking that needs no image, so that a wrong passphrase, a broken chain or a
// mismatched pair shows before any file is touched. Afterwards either pkcs12_ is filled, for a key
// in a file, or pin_ and certs_pem_, for a key in a token.
Signing_key::Signing_key(const Signing_options &options, const char *passphrase)
    : options_(options) {
  if (options.key_path.empty() || options.cert_path.empty())
    throw Error("signing needs both a key and its certificate");
  Cert cert = read_cert(options.cert_path);
  std::vector<Cert> chain = read_chain(options.chain);
  check_chain(cert.get(), chain, options.cert_path);
  subject_ = escaped(subject_of(cert.get()));
  // A token does not give out its key, so the match with the certificate cannot be tested here;
  // sign_file learns of a mismatch from osslsigncode.
  if (options.token_key()) {
    std::string source;
    pin_ = passphrase_of(options, passphrase, &source);
    // source, not pin_, decides: an empty PIN that was given on purpose is passed on.
    if (source.empty())
      throw Error("key '" + escaped(options.key_path) +
                  "' is in a token: give its PIN in a file (--passphrase-file, or "
                  "--sign-passphrase-file with build) or in the environment variable " +
                  std::string(passphrase_variable));
    // The default goes into options_, our own copy, because sign_file takes the module's path from
    // there. Testing for the proxy now gives a clearer message than a failed signing would.
    if (options_.pkcs11_module.empty()) {
      if (access(p11_kit_proxy, R_OK) != 0)
        throw Error("key '" + escaped(options.key_path) +
                    "' is in a token: give its PKCS#11 library (--pkcs11-module FILE), or "
                    "install p11-kit, whose proxy " +
                    std::string(p11_kit_proxy) + " reaches every configured token");
      options_.pkcs11_module = p11_kit_proxy;
    }
    // The signer's certificate comes first and the chain follows in issuing order, all in one PEM
    // text for a single pipe.
    certs_pem_ = cert_pem(cert.get());
    for (const Cert &c : chain)
      certs_pem_ += cert_pem(c.get());
    return;
  }
  Key key = read_key(options, passphrase);
  // Compares the public key in the certificate with that of the private key.
  if (X509_check_private_key(cert.get(), key.get()) != 1) {
    ERR_clear_error();
    throw Error("key '" + escaped(options.key_path) + "' does not belong to certificate '" +
                escaped(options.cert_path) + "' (their public keys differ)");
  }
  pkcs12_ = pkcs12_of(key.get(), cert.get(), chain);
}

// Whichever string was not used is empty; &s[0] is valid for it too, and 0 bytes are wiped.
Signing_key::~Signing_key() {
  OPENSSL_cleanse(&pkcs12_[0], pkcs12_.size());
  OPENSSL_cleanse(&pin_[0], pin_.size());
}

// Can be called for one image after another, since the members are only read. path is replaced by
// the signed image; name serves the messages.
void Signing_key::sign_file(const std::string &path, const std::string &name) const {
  {
    Mapped_file f(path);
    Signature_layout layout =
        read_signature_layout(f.data(), f.size(), parse_pe(f.data(), f.size(), path));
    if (layout.is_signed())
      throw Error(name + ": already signed; remove the signature first");
    // A gap of 16 bytes between headers and first section, for example, is enough to refuse the
    // image, as its signature would not cover those bytes.
    if (!layout.problems.empty())
      throw Error(name + ": cannot be signed: " + layout.problems.front());
  }
  std::vector<std::string> argv = {"osslsigncode", "sign", "-h", "sha256"};
  // A negative signing_time leaves -time out; 0 counts as a time and is passed on.
  if (options_.signing_time >= 0)
    argv.insert(argv.end(), {"-time", std::to_string(options_.signing_time)});
  std::vector<std::string> inputs;
  if (options_.token_key()) {
    // The numbers must follow the order in inputs: the certificates are input 0, /dev/fd/3, and
    // the PIN is input 1, /dev/fd/4. The PIN goes through a pipe because other processes can see a
    // command line.
    argv.insert(argv.end(), {"-pkcs11module", options_.pkcs11_module, "-key", options_.key_path,
                             "-certs", "/dev/fd/" + std::to_string(program_input_fd(0)),
                             "-readpass", "/dev/fd/" + std::to_string(program_input_fd(1))});
    inputs = {certs_pem_, pin_};
  } else {
    argv.insert(argv.end(),
                {"-pkcs12", "/dev/fd/" + std::to_string(program_input_fd(0)), "-pass", ""});
    inputs = {pkcs12_};
  }
  Program_result r = run_osslsigncode(argv, inputs, path);
  // These are copies; the members stay intact for the next image.
  for (std::string &i : inputs)
    OPENSSL_cleanse(&i[0], i.size());
  // Recognizes the mismatch by a phrase in osslsigncode's output. If the wording changes, the
  // general error below still reports the failure.
  if (r.status != 0 && r.output.find("consistency of a private key") != std::string::npos)
    throw Error("key '" + escaped(options_.key_path) + "' does not belong to certificate '" +
                escaped(options_.cert_path) + "' (their public keys differ)");
  if (r.status != 0)
    throw Error(name + ": osslsigncode failed (status " + std::to_string(r.status) + "):\n" +
                escaped_lines(r.output));
  check_signed_file(path, name, "osslsigncode");
}

// Cuts off padding that the entry's length may include, using the length in the DER header
// instead. A 4-byte header announcing 1497 bytes gives 1501, even if data_size is 1504.
std::string signature_der(const Certificate_entry &entry) {
  const unsigned char *p = entry.data;
  long length = 0;
  int tag = 0, cls = 0;
  // Moves p past the tag and length bytes. Given data_size as the limit, it sets the error bit
  // 0x80 when the object claims more bytes than the entry has.
  int r = ASN1_get_object(&p, &length, &tag, &cls, static_cast<long>(entry.data_size));
  ERR_clear_error();
  if (r & 0x80 || r == 0x21)  // an error, or an indefinite length
    throw Error("the signature is not DER-encoded");
  size_t size = static_cast<size_t>(p - entry.data) + static_cast<size_t>(length);
  return std::string(reinterpret_cast<const char *>(entry.data), size);
}

void attach_signature(const std::string &path, const std::string &name,
                      const std::string &signature_path) {
  std::string der = small_file_text(signature_path, "signature");
  // d2i_PKCS7 leaves p behind the structure it read. The comparison with the end of der below thus
  // refuses a file with anything after the signature.
  const unsigned char *p = reinterpret_cast<const unsigned char *>(der.data());
  Pkcs7 p7(d2i_PKCS7(nullptr, &p, static_cast<long>(der.size())));
  ERR_clear_error();
  if (!p7 || !PKCS7_type_is_signed(p7.get()) ||
      p != reinterpret_cast<const unsigned char *>(der.data() + der.size()))
    throw Error("signature '" + escaped(signature_path) +
                "' is not a PKCS#7 signed-data structure in DER form (as sign --detach writes it)");
  // The table as the signing writes it: behind the image on an 8-byte
  // boundary, one entry whose length counts its padding to the next one.
  Fd fd(open(path.c_str(), O_RDWR | O_CLOEXEC));
  struct stat st;
  if (fd.fd < 0 || fstat(fd.fd, &st) != 0)
    throw Error(system_error("sign", path));
  // For an image of 1001 bytes the table starts at 1008. A signature of 1501 bytes gives a length
  // of 8 + 1501 rounded up to 1512, and the file ends at 2520.
  const uint64_t table = (static_cast<uint64_t>(st.st_size) + 7) & ~uint64_t(7);
  const uint32_t length =
      static_cast<uint32_t>((Pe::Win_certificate::size + der.size() + 7) & ~size_t(7));
  // Holds the filler up to the boundary and the whole table, 7 + 1512 bytes in that example. It
  // starts out as zeros, so both stretches of padding need no further care.
  std::vector<uint8_t> entry(table - static_cast<uint64_t>(st.st_size) + length, 0);
  uint8_t *header = &entry[table - static_cast<uint64_t>(st.st_size)];
  Le::store(header, Pe::Win_certificate::length, length);
  Le::store(header, Pe::Win_certificate::revision, Pe::win_certificate_revision);
  Le::store(header, Pe::Win_certificate::certificate_type, Pe::win_certificate_pkcs_signed_data);
  memcpy(header + Pe::Win_certificate::size, der.data(), der.size());
  // A short write counts as a failure.
  auto write_all = [&](const uint8_t *data, size_t size, uint64_t offset) {
    if (pwrite(fd.fd, data, size, static_cast<off_t>(offset)) != static_cast<ssize_t>(size))
      throw Error(system_error("write", path));
  };
  // The order is table, directory entry, checksum: the checksum depends on all the other bytes and
  // so has to come last.
  write_all(entry.data(), entry.size(), static_cast<uint64_t>(st.st_size));
  const uint64_t file_size = table + length;
  uint64_t checksum_offset = 0;
  {
    Mapped_file f(path);
    Pe_image pe = parse_pe(f.data(), f.size(), path);
    uint8_t directory[Pe::Data_directory::entry_size] = {};
    Le::store(directory, Pe::Data_directory::virtual_address, table);
    Le::store(directory, Pe::Data_directory::size, length);
    write_all(directory, sizeof directory, pe.data_directory(Pe::certificate_directory));
    checksum_offset = pe.checksum_offset();
  }
  {
    // Over the file as it now is; the checksum field counts as 0.
    Mapped_file f(path);
    Pe_checksum sum(checksum_offset);
    sum.add(f.data(), f.size(), 0);
    uint8_t checksum[Pe::Optional_header::checksum.width];
    // A PE checksum has the file's length added to its sum, so it needs the final size with the
    // table included.
    Le::store(checksum, sizeof checksum, sum.value(file_size));
    write_all(checksum, sizeof checksum, checksum_offset);
  }
  check_signed_file(path, name, "attaching");
  Mapped_file f(path);
  Signature_layout layout =
      read_signature_layout(f.data(), f.size(), parse_pe(f.data(), f.size(), path));
  // check_signed_file looked at the structure only. The empty cert_path checks against the
  // signer's own certificate, which shows that the signature fits this image but not who made it.
  // The file has been changed by now, so a caller that wants the unsigned image after a failure
  // must keep a copy.
  Signature_check check = check_signature(path, layout, "");
  if (!check.ok)
    throw Error(name + ": the signature in '" + escaped(signature_path) +
                "' was not made for this image: " + check.message);
}

// Does not fail on a malformed signature: the reason appears in parentheses in place of a name.
std::string signer_subject(const Certificate_entry &entry) {
  std::string reason;
  Cert cert = signer_certificate(entry, &reason);
  // The name comes from the image: printed escaped like its other texts.
  return cert ? escaped(subject_of(cert.get())) : "(" + reason + ")";
}

std::string describe_signature(const Signature_layout &layout, bool checked) {
  if (!layout.is_signed())
    return "none (unsigned)";
  // is_signed() looks only at the table's size, so a damaged table gets here without any entries.
  if (layout.entries.empty())
    return "a certificate table without a usable signature";
  std::vector<std::string> subjects;
  for (const Certificate_entry &e : layout.entries)
    subjects.push_back(signer_subject(e));
  const std::string unchecked = checked ? "" : " (not verified; use verify)";
  // Two unchecked signatures read "2 signatures (not verified; use verify), by A; B".
  std::string text = layout.entries.size() == 1
                         ? "signed" + unchecked + " by " + subjects[0]
                         : std::to_string(layout.entries.size()) + " signatures" + unchecked +
                               ", by " + join(subjects, "; ");
  if (layout.covers_whole_file())
    return text + "; covers the whole file (all but its checksum and certificate table)";
  return text + "; " + std::to_string(layout.uncovered_bytes) +
         " bytes of the file lie outside what it covers";
}

// A signature that does not verify is a result with ok false, not an exception; Error is left for
// things like an unreadable certificate or a missing sbverify. layout must describe the file at
// image_path, because sbverify reads that file itself.
Signature_check check_signature(const std::string &image_path, const Signature_layout &layout,
                                const std::string &cert_path) {
  if (layout.entries.empty())
    return {false, cert_path.empty() ? "the image is not signed"
                                     : "the image is not signed; nothing to check against '" +
                                           escaped(cert_path) + "'"};
  Cert cert;
  if (cert_path.empty()) {
    std::string reason;
    // Without a certificate to check against, the first entry's signer is used. Success then
    // proves only that the image is unchanged, and the message says so.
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
  // Comes before the certificate cases, since a changed image fails with any certificate and the
  // wrong signer would be blamed. It relies on sbverify's wording; without that phrase the
  // messages below apply.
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
