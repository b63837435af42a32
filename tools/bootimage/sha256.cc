#include "bootimage/sha256.h"

#include <openssl/evp.h>

#include "bootimage/error.h"

namespace bootimage {

std::string sha256_hex(const uint8_t *data, size_t size) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data, size, digest, &length, EVP_sha256(), nullptr) != 1)
    throw Error("libcrypto cannot take a SHA-256 digest");
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += digits[digest[i] >> 4];
    hex += digits[digest[i] & 15];
  }
  return hex;
}

}  // namespace bootimage
