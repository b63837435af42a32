#include "bootimage/md5.h"

#include <md5.h>

namespace bootimage {

std::string md5_hex(const uint8_t *data, size_t size) {
  MD5_CTX ctx;
  MD5Init(&ctx);
  // MD5Update takes the length as size_t; feed large inputs in pieces anyway
  // so no platform's narrower length type can truncate them.
  constexpr size_t chunk = size_t(1) << 30;
  for (size_t done = 0; done < size; done += chunk)
    MD5Update(&ctx, data + done, size - done < chunk ? size - done : chunk);
  char hex[MD5_DIGEST_STRING_LENGTH];
  MD5End(&ctx, hex);
  return hex;
}

}  // namespace bootimage
