#include "bootimage/file_io.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bootimage/error.h"

namespace bootimage {

namespace {

std::string system_error(const std::string &what, const std::string &path) {
  return "cannot " + what + " '" + path + "': " + strerror(errno);
}

class Fd {
public:
  explicit Fd(int fd) : fd(fd) {}
  ~Fd() {
    if (fd >= 0)
      close(fd);
  }
  int fd;
};

mode_t creation_mode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

uint64_t file_size(const std::string &path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0)
    throw Error(system_error("read", path));
  if (!S_ISREG(st.st_mode))
    throw Error("cannot read '" + path + "': not a regular file");
  if (access(path.c_str(), R_OK) != 0)
    throw Error(system_error("read", path));
  return static_cast<uint64_t>(st.st_size);
}

void read_file_into(const std::string &path, uint8_t *dst, uint64_t size) {
  Fd f(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (f.fd < 0)
    throw Error(system_error("read", path));
  uint64_t done = 0;
  while (done < size) {
    ssize_t n = read(f.fd, dst + done, size - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      throw Error(system_error("read", path));
    if (n == 0)
      throw Error("cannot read '" + path + "': file shrank while reading");
    done += static_cast<uint64_t>(n);
  }
  uint8_t extra;
  if (read(f.fd, &extra, 1) != 0)
    throw Error("cannot read '" + path + "': file changed while reading");
}

std::vector<uint8_t> read_file(const std::string &path) {
  uint64_t size = file_size(path);
  std::vector<uint8_t> data(size);
  read_file_into(path, data.data(), size);
  return data;
}

void write_file_atomic(const std::string &path, const uint8_t *data, size_t size,
                       const std::function<void(const std::string &)> &before_rename) {
  std::string temp = path + ".tmp-XXXXXX";
  int fd = mkstemp(&temp[0]);
  if (fd < 0)
    throw Error(system_error("create a temporary file for", path));
  Fd f(fd);
  auto fail = [&](const std::string &what) {
    std::string message = system_error(what, temp);
    unlink(temp.c_str());
    throw Error(message);
  };
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      fail("write");
    done += static_cast<size_t>(n);
  }
  if (fchmod(fd, creation_mode()) != 0 || fsync(fd) != 0)
    fail("write");
  if (before_rename) {
    try {
      before_rename(temp);
    } catch (...) {
      unlink(temp.c_str());
      throw;
    }
    // The rewrite may have replaced the file: sync what the name holds now.
    Fd rewritten(open(temp.c_str(), O_RDONLY | O_CLOEXEC));
    if (rewritten.fd < 0 || fsync(rewritten.fd) != 0)
      fail("write");
  }
  if (rename(temp.c_str(), path.c_str()) != 0) {
    std::string message = system_error("write", path);
    unlink(temp.c_str());
    throw Error(message);
  }
}

}  // namespace bootimage
