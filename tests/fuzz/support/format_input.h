// Input of the formatter target: a buffer-size byte, a format string up to
// a NUL, then the argument bytes. Only formats whose meaning the C standard
// defines for the supported conversions are compared; decode rejects the
// rest.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace Fuzz {

constexpr unsigned max_format_args = 24;

struct Format_case {
  size_t buffer_size;  // 0: a null buffer
  std::string format;
  uint64_t args[max_format_args] = {};
  std::vector<std::string> strings;  // what the %s arguments point to
};

// False when the input holds a format outside the compared subset.
bool decode_format_case(const uint8_t *data, size_t size, Format_case *out);

}  // namespace Fuzz
