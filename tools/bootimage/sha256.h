// SHA-256 digests of modules, shown beside the MD5 the image format keeps:
// 64 lowercase hex digits.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace bootimage {

std::string sha256_hex(const uint8_t *data, size_t size);

// A digest taken piece by piece, as data streams through.
class Sha256 {
public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256 &) = delete;
  Sha256 &operator=(const Sha256 &) = delete;
  void update(const uint8_t *data, size_t size);
  std::string hex();  // once, at the end

private:
  void *ctx;  // libcrypto's EVP_MD_CTX
};

}  // namespace bootimage
