/*
 * Brings file contents into memory in two ways: File_reader copies bytes front to back into a
 * caller's buffer, Mapped_file maps them. Both turn a failing open into an Error with the escaped
 * path. read_file and Mapped_file first ask file_size, which refuses what is not a regular file.
 * As the file can change after that, expect_end checks the copied bytes and check_intact the
 * mapped ones.
 */
#include "bootimage/file_io.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bootimage/error.h"
#include "bootimage/mapping_guard.h"
#include "bootimage/text_escape.h"

namespace bootimage {

std::string system_error(const std::string &verb, const std::string &path) {
  return "cannot " + verb + " '" + escaped(path) + "': " + strerror(errno);
}

uint64_t file_size(const std::string &path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0)
    throw Error(system_error("read", path));
  if (!S_ISREG(st.st_mode))
    throw Error("cannot read '" + escaped(path) + "': not a regular file");
  if (access(path.c_str(), R_OK) != 0)
    throw Error(system_error("read", path));
  return static_cast<uint64_t>(st.st_size);
}

File_reader::File_reader(const std::string &path) : path(path) {
  fd.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd.fd < 0 || fstat(fd.fd, &st) != 0)
    throw Error(system_error("read", path));
  size = static_cast<uint64_t>(st.st_size);
  posix_fadvise(fd.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

void File_reader::read_next(uint8_t *to, size_t n) {
  for (size_t done = 0; done < n;) {
    // read may return fewer bytes than asked, so done advances by what came, and a call
    // interrupted by a signal is repeated.
    ssize_t r = read(fd.fd, to + done, n - done);
    if (r < 0 && errno == EINTR)
      continue;
    if (r < 0)
      throw Error(system_error("read", path));
    if (r == 0)
      throw Error("cannot read '" + escaped(path) + "': file shrank while reading");
    done += static_cast<size_t>(r);
  }
}

void File_reader::expect_end() {
  uint8_t extra;
  // One more read must report the end: a file that grew from 10 to 12 bytes yields its eleventh
  // here and is refused.
  if (read(fd.fd, &extra, 1) != 0)
    throw Error("cannot read '" + escaped(path) + "': file changed while reading");
}

void read_file_into(const std::string &path, uint8_t *dst, uint64_t size) {
  File_reader in(path);
  in.read_next(dst, size);
  in.expect_end();
}

std::vector<uint8_t> read_file(const std::string &path) {
  uint64_t size = file_size(path);
  std::vector<uint8_t> data(size);
  read_file_into(path, data.data(), size);
  return data;
}

namespace {
std::function<void(const std::string &)> mapped_file_hook;
}

void set_mapped_file_hook(std::function<void(const std::string &path)> hook) {
  mapped_file_hook = std::move(hook);
}

Mapped_file::Mapped_file(const std::string &path) : path(path) {
  uint64_t size = file_size(path);
  // mmap refuses a length of zero, so an empty file stays unmapped, with data() null and no guard.
  if (size == 0)
    return;
  Fd f(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (f.fd < 0)
    throw Error(system_error("read", path));
  void *p = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, f.fd, 0);
  if (p == MAP_FAILED)
    throw Error(system_error("read", path));
  bytes = static_cast<const uint8_t *>(p);
  length = size;
  guard = std::make_unique<Mapping_guard>(p, size);
  if (mapped_file_hook)
    mapped_file_hook(path);
}

Mapped_file::~Mapped_file() {
  // The guard was made for this address range, so it goes before the range is unmapped and can be
  // reused.
  guard.reset();
  if (bytes)
    munmap(const_cast<uint8_t *>(bytes), length);
}

void Mapped_file::check_intact() const {
  if (guard && guard->shrank())
    throw Error("cannot read '" + escaped(path) + "': file shrank while reading");
}

}  // namespace bootimage
