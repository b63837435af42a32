#include "bootimage/md5.h"

namespace bootimage {

void Md5::update(const uint8_t *data, size_t size) {
  // MD5Update takes the length as size_t; feed large inputs in pieces anyway
  // so no platform's narrower length type can truncate them.
  constexpr size_t chunk = size_t(1) << 30;
  for (size_t done = 0; done < size; done += chunk)
    MD5Update(&ctx, data + done, size - done < chunk ? size - done : chunk);
}

std::string Md5::hex() {
  char digest[MD5_DIGEST_STRING_LENGTH];
  MD5End(&ctx, digest);
  return digest;
}

std::string md5_hex(const uint8_t *data, size_t size) {
  Md5 m;
  m.update(data, size);
  return m.hex();
}

}  // namespace bootimage
