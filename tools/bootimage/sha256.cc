/*
 * Computes SHA-256 through libcrypto's EVP interface, either in one call or piece by piece with a
 * Sha256 object, and turns any libcrypto failure into an Error.
 */
#include "bootimage/sha256.h"

#include <openssl/evp.h>

#include "bootimage/error.h"

namespace bootimage {

namespace {

std::string hex_of(const unsigned char *digest, unsigned int length) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    // High half first, so the byte 0xa7 becomes "a7" and a small byte keeps its leading zero.
    hex += digits[digest[i] >> 4];
    hex += digits[digest[i] & 15];
  }
  return hex;
}

EVP_MD_CTX *context(void *ctx) { return static_cast<EVP_MD_CTX *>(ctx); }

}  // namespace

std::string sha256_hex(const uint8_t *data, size_t size) {
  Sha256 s;
  s.update(data, size);
  return s.hex();
}

Sha256::Sha256() : ctx(EVP_MD_CTX_new()) {
  if (!ctx || EVP_DigestInit_ex(context(ctx), EVP_sha256(), nullptr) != 1)
    throw Error("libcrypto cannot take a SHA-256 digest");
}

Sha256::~Sha256() { EVP_MD_CTX_free(context(ctx)); }

void Sha256::update(const uint8_t *data, size_t size) {
  if (EVP_DigestUpdate(context(ctx), data, size) != 1)
    throw Error("libcrypto cannot take a SHA-256 digest");
}

// Finishing closes the context: no update may follow, and a second call would not give the digest
// again.
std::string Sha256::hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context(ctx), digest, &length) != 1)
    throw Error("libcrypto cannot take a SHA-256 digest");
  return hex_of(digest, length);
}

}  // namespace bootimage
