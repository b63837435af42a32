// MD5 digests as the boot image stores them: 32 lowercase hex digits.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <md5.h>

#include <string>

namespace bootimage {

// A digest taken piece by piece, as data streams through.
class Md5 {
public:
  Md5() { MD5Init(&ctx); }
  void update(const uint8_t *data, size_t size);
  std::string hex();  // once, at the end

private:
  MD5_CTX ctx;
};

std::string md5_hex(const uint8_t *data, size_t size);

}  // namespace bootimage
