// An unlinked temporary file: room for bytes too many to keep in memory
// (a compressed module on its way into the image). It disappears with its
// last descriptor, also when the tool is killed.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "bootimage/file_io.h"

namespace bootimage {

class Scratch_file {
public:
  // In dir, or with dir empty in TMPDIR (default /tmp).
  explicit Scratch_file(const std::string &dir);
  Scratch_file(const Scratch_file &) = delete;
  Scratch_file &operator=(const Scratch_file &) = delete;

  int fd() const { return file.fd; }
  uint64_t size() const { return length; }
  void resize(uint64_t size);
  void append(const uint8_t *data, size_t size);
  // Reads exactly size bytes at offset.
  void read_at(uint8_t *to, size_t size, uint64_t offset) const;

private:
  Fd file;
  std::string where;  // for messages
  uint64_t length = 0;
};

// The directory that holds the file path names ("." for a bare name).
std::string containing_directory(const std::string &path);

}  // namespace bootimage
