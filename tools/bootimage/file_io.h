// Files in and out. Output is written to a temporary file next to the
// target and renamed over it, so a failed run never leaves a partial file.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

namespace bootimage {

// Size of a readable regular file; throws for anything else.
uint64_t file_size(const std::string &path);
std::vector<uint8_t> read_file(const std::string &path);
// Reads exactly size bytes (the file must still have that size).
void read_file_into(const std::string &path, uint8_t *dst, uint64_t size);
// before_rename, when given, may rewrite the temporary file (its path is
// the argument) before it takes the target's name; if it throws, the
// temporary file goes and the target stays as it was.
void write_file_atomic(const std::string &path, const uint8_t *data, size_t size,
                       const std::function<void(const std::string &)> &before_rename = nullptr);

}  // namespace bootimage
