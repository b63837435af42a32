/*
 * Hands a module's stored bytes to its algorithm's unpacker, and drops mapped pages that were
 * read.
 */
#include "bootimage/module_unpack.h"

#include <sys/mman.h>

#include "bootimage/compression_choice.h"
#include "bootimage/image_reader.h"

namespace bootimage {

namespace {

constexpr uint64_t page = 4096;

}  // namespace

void release_pages(const uint8_t *data, size_t size) {
  // The start rounds up and the end down, since a partly covered page may hold a neighbour's
  // bytes: 0x1800 with size 0x2000 drops just 0x2000 to 0x3000. Within one page, end can fall
  // below begin.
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
