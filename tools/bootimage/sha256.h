// SHA-256 digests of modules, shown beside the MD5 the image format keeps:
// 64 lowercase hex digits.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace bootimage {

std::string sha256_hex(const uint8_t *data, size_t size);

}  // namespace bootimage
