// MD5 digests as the boot image stores them: 32 lowercase hex digits.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace bootimage {

std::string md5_hex(const uint8_t *data, size_t size);

}  // namespace bootimage
