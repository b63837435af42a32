// Reading input files: modules, list files, templates and images. Every
// input must be a readable regular file.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace bootimage {

// Size of a readable regular file; throws for anything else.
uint64_t file_size(const std::string &path);
std::vector<uint8_t> read_file(const std::string &path);
// Reads exactly size bytes (the file must still have that size).
void read_file_into(const std::string &path, uint8_t *dst, uint64_t size);

class Mapping_guard;

// A file mapped read-only: its bytes cost memory only where they are read.
// Should the file shrink meanwhile, the lost bytes read as zeros (no
// SIGBUS, see mapping_guard.h) and check_intact() reports it: whoever
// reads the bytes calls it before trusting what it read, or reads through
// reading().
class Mapped_file {
public:
  explicit Mapped_file(const std::string &path);
  ~Mapped_file();
  Mapped_file(const Mapped_file &) = delete;
  Mapped_file &operator=(const Mapped_file &) = delete;
  const uint8_t *data() const { return bytes; }
  size_t size() const { return length; }

  // Throws "cannot read 'PATH': file shrank while reading" if it did.
  void check_intact() const;

  // Runs read (which reads the bytes) and checks that they were all there,
  // also when read throws: then the file's shrinking is the reason told.
  template <class Read> auto reading(Read &&read) const -> decltype(read()) {
    try {
      if constexpr (std::is_void_v<decltype(read())>) {
        read();
        check_intact();
      } else {
        auto result = read();
        check_intact();
        return result;
      }
    } catch (...) {
      check_intact();
      throw;
    }
  }

private:
  std::string path;
  const uint8_t *bytes = nullptr;
  size_t length = 0;
  std::unique_ptr<Mapping_guard> guard;
};

// Tests only: called with a file's path once it is mapped, before any of
// its bytes are read (a test shrinks the file there).
void set_mapped_file_hook(std::function<void(const std::string &path)> hook);

// A file descriptor, closed by its owner.
class Fd {
public:
  explicit Fd(int fd = -1) : fd(fd) {}
  Fd(Fd &&o) noexcept : fd(o.fd) { o.fd = -1; }
  Fd &operator=(Fd &&o) noexcept {
    std::swap(fd, o.fd);
    return *this;
  }
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0)
      close(fd);
    fd = -1;
  }
  int fd;
};

// A file read from start to end, in pieces; every error names the path.
class File_reader {
public:
  explicit File_reader(const std::string &path);
  File_reader(const File_reader &) = delete;
  File_reader &operator=(const File_reader &) = delete;
  // Exactly n bytes, the next ones ("file shrank while reading" before).
  void read_next(uint8_t *to, size_t n);
  // Throws "file changed while reading" unless the file ends here.
  void expect_end();
  uint64_t size;  // when it was opened

private:
  const std::string &path;
  Fd fd;
};

// "cannot VERB 'PATH': strerror(errno)"
std::string system_error(const std::string &verb, const std::string &path);

}  // namespace bootimage
