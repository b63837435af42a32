#include "bootimage/module_unpack.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

#include "bootimage/compression_choice.h"
#include "bootimage/error.h"
#include "bootimage/image_reader.h"

namespace bootimage {

namespace {

constexpr uint64_t page = 4096;

}  // namespace

void hand_over(const uint8_t *bytes, uint64_t size, const Unpack_sink &sink) {
  for (uint64_t at = 0; at < size; at += unpack_piece_size) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(unpack_piece_size, size - at));
    sink(bytes + at, n);
    release_pages(bytes + at, n);
  }
}

Unpack_scratch::Unpack_scratch(uint64_t size, bool file_backed) : size(size) {
  int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
  if (file_backed) {
    const char *dir = getenv("TMPDIR");
    fd.fd = open(dir && *dir ? dir : "/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd.fd >= 0 && ftruncate(fd.fd, static_cast<off_t>(size)) == 0)
      flags = MAP_SHARED;
    else
      fd.reset();
  }
  void *p = mmap(nullptr, size, PROT_READ | PROT_WRITE, flags, fd.fd, 0);
  if (p == MAP_FAILED)
    throw Error("no memory to unpack " + std::to_string(size) + " bytes");
  data = static_cast<uint8_t *>(p);
}

Unpack_scratch::~Unpack_scratch() { munmap(data, size); }

void release_pages(const uint8_t *data, size_t size) {
  uint64_t begin = (reinterpret_cast<uint64_t>(data) + page - 1) & ~(page - 1);
  uint64_t end = (reinterpret_cast<uint64_t>(data) + size) & ~(page - 1);
  if (end > begin)
    madvise(reinterpret_cast<void *>(begin), end - begin, MADV_DONTNEED);
}

Decompress_status unpack_stream(Compression algorithm, const uint8_t *src, size_t src_size,
                                uint64_t size, const Unpack_sink &sink, bool release_source) {
  return compression_algorithm(algorithm).unpack(src, src_size, size, sink, release_source);
}

Decompress_status unpack_module(const Image_module &m, const Unpack_sink &sink,
                                bool release_source) {
  return unpack_stream(m.compression, m.data, m.size, m.size_uncompressed, sink, release_source);
}

}  // namespace bootimage
