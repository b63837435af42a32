/*
 * Keeps bytes in an unnamed O_TMPFILE file and moves them with pwrite and pread at explicit
 * offsets, so the descriptor's own position plays no part. The length field is the logical end of
 * the data: append writes there and advances it, and resize sets it together with the file's size.
 * Failures throw Error naming the directory last tried.
 */
#include "bootimage/scratch_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "bootimage/error.h"

namespace bootimage {

Scratch_file::Scratch_file(const std::string &dir) {
  const char *tmp = getenv("TMPDIR");
  const std::string fallback = tmp && *tmp ? tmp : "/tmp";
  // Not every file system has unnamed temporary files.
  for (const std::string &d : {dir, fallback}) {
    // dir may be empty but fallback is not, so at least one open has set errno before the throw
    // below.
    if (d.empty())
      continue;
    where = d;
    file.fd = open(where.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (file.fd >= 0)
      return;
  }
  throw Error(system_error("make a temporary file in", where));
}

void Scratch_file::resize(uint64_t size) {
  if (ftruncate(file.fd, static_cast<off_t>(size)) != 0)
    throw Error(system_error("write a temporary file in", where));
  length = size;
}

void Scratch_file::append(const uint8_t *data, size_t size) {
  for (size_t done = 0; done < size;) {
    ssize_t n = pwrite(file.fd, data + done, size - done, static_cast<off_t>(length));
    if (n < 0 && errno == EINTR)
      continue;
    // A count of 0 is a failure too; retrying it could loop for ever.
    if (n <= 0)
      throw Error(system_error("write a temporary file in", where));
    done += static_cast<size_t>(n);
    length += static_cast<uint64_t>(n);
  }
}

void Scratch_file::read_at(uint8_t *to, size_t size, uint64_t offset) const {
  for (size_t done = 0; done < size;) {
    ssize_t n = pread(file.fd, to + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR)
      continue;
    // 0 means the file ended before size bytes were read.
    if (n <= 0)
      throw Error(system_error("read a temporary file in", where));
    done += static_cast<size_t>(n);
  }
}

std::string containing_directory(const std::string &path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace bootimage
