#include "bootimage/module_unpack.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_d_stableOutBuffer, ZSTD_getFrameHeader
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <memory>

#include "boot_modules/image_format.h"
#include "bootimage/error.h"
#include "bootimage/file_io.h"
#include "bootimage/image_reader.h"

namespace bootimage {

namespace {

constexpr uint64_t page = 4096;

// Bytes handed to the sink in pieces, the pages of the source dropped
// behind them.
void hand_over(const uint8_t *bytes, uint64_t size, const Unpack_sink &sink) {
  for (uint64_t at = 0; at < size; at += unpack_piece_size) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(unpack_piece_size, size - at));
    sink(bytes + at, n);
    release_pages(bytes + at, n);
  }
}

// Memory of size bytes that costs only what is written: anonymous, or for
// a zstd frame with a large window a temporary file's pages.
class Scratch {
public:
  Scratch(uint64_t size, bool file_backed) : size(size) {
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
  ~Scratch() { munmap(data, size); }
  Scratch(const Scratch &) = delete;
  Scratch &operator=(const Scratch &) = delete;

  uint8_t *data;

private:
  uint64_t size;
  Fd fd;
};

Decompress_status lz4_whole(const uint8_t *src, size_t src_size, uint64_t size,
                            const Unpack_sink &sink) {
  if (size == 0) {
    uint8_t none;
    return decompress(Compression::Lz4, src, src_size, &none, 0);
  }
  Scratch out(size, false);
  Decompress_status s = decompress(Compression::Lz4, src, src_size, out.data, size);
  if (s == Decompress_status::Ok)
    hand_over(out.data, size, sink);
  return s;
}

using Dctx = std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx *)>;

// What the loader's one-shot decoder would say of an error of the library.
Decompress_status zstd_status(size_t error) {
  return ZSTD_getErrorCode(error) == ZSTD_error_dstSize_tooSmall ? Decompress_status::Too_long
                                                                 : Decompress_status::Corrupt;
}

// The frame through a window of its own size, the output in pieces.
Decompress_status zstd_windowed(ZSTD_DCtx *d, const uint8_t *src, size_t src_size, uint64_t size,
                                const Unpack_sink &sink, bool release_source) {
  std::unique_ptr<uint8_t[]> piece(new uint8_t[unpack_piece_size]);
  ZSTD_inBuffer in = {src, src_size, 0};
  uint64_t produced = 0;
  size_t released = 0;
  for (;;) {
    ZSTD_outBuffer out = {piece.get(), unpack_piece_size, 0};
    size_t r = ZSTD_decompressStream(d, &out, &in);
    if (ZSTD_isError(r))
      return zstd_status(r);
    if (out.pos > size - produced)
      return Decompress_status::Too_long;
    produced += out.pos;
    sink(piece.get(), out.pos);
    if (release_source && in.pos - released >= unpack_piece_size) {
      release_pages(src + released, in.pos - released);
      released = in.pos & ~(page - 1);
    }
    if (r == 0)
      return produced == size ? Decompress_status::Ok : Decompress_status::Too_short;
    if (in.pos == in.size && out.pos < out.size)
      return Decompress_status::Corrupt;  // the frame ends before its last block
  }
}

// The frame straight into a temporary file, which is its own window; the
// pieces are handed over as they are made and their pages dropped.
Decompress_status zstd_into_file(ZSTD_DCtx *d, const uint8_t *src, size_t src_size, uint64_t size,
                                 const Unpack_sink &sink) {
  Scratch file(size, true);
  ZSTD_DCtx_setParameter(d, ZSTD_d_stableOutBuffer, 1);
  ZSTD_inBuffer in = {src, 0, 0};
  ZSTD_outBuffer out = {file.data, size, 0};
  size_t handed = 0;
  for (;;) {
    in.size = std::min(src_size, in.pos + unpack_piece_size);
    const size_t in_before = in.pos, out_before = out.pos;
    size_t r = ZSTD_decompressStream(d, &out, &in);
    if (ZSTD_isError(r))
      return zstd_status(r);
    if (out.pos - handed >= unpack_piece_size || r == 0) {
      hand_over(file.data + handed, out.pos - handed, sink);
      handed = out.pos;
    }
    if (r == 0)
      return out.pos == size ? Decompress_status::Ok : Decompress_status::Too_short;
    // No step made with a piece of input at hand (more than a block): it
    // wants more room or more bytes than there are.
    if (in.pos == in_before && out.pos == out_before)
      return out.pos == size ? Decompress_status::Too_long : Decompress_status::Corrupt;
  }
}

// The loader's checks before it writes anything, then the frame.
Decompress_status zstd_stream(const uint8_t *src, size_t src_size, uint64_t size,
                              const Unpack_sink &sink, bool release_source) {
  Decompress_status checked = zstd_frame_check(src, src_size, size);
  if (checked != Decompress_status::Ok)
    return checked;
  ZSTD_frameHeader header;
  if (ZSTD_getFrameHeader(&header, src, src_size) != 0)
    return Decompress_status::Corrupt;
  Dctx d(ZSTD_createDCtx(), ZSTD_freeDCtx);
  if (!d)
    throw Error("zstd: out of memory");
  // The loader's decoder takes any window: the output is its window.
  ZSTD_DCtx_setParameter(d.get(), ZSTD_d_windowLogMax, ZSTD_WINDOWLOG_MAX);
  if (header.windowSize <= stream_window_max)
    return zstd_windowed(d.get(), src, src_size, size, sink, release_source);
  return zstd_into_file(d.get(), src, src_size, size, sink);
}

}  // namespace

void release_pages(const uint8_t *data, size_t size) {
  uint64_t begin = (reinterpret_cast<uint64_t>(data) + page - 1) & ~(page - 1);
  uint64_t end = (reinterpret_cast<uint64_t>(data) + size) & ~(page - 1);
  if (end > begin)
    madvise(reinterpret_cast<void *>(begin), end - begin, MADV_DONTNEED);
}

Decompress_status unpack_stream(Compression algorithm, const uint8_t *src, size_t src_size,
                                uint64_t size, const Unpack_sink &sink, bool release_source) {
  if (algorithm == Compression::Lz4)
    return lz4_whole(src, src_size, size, sink);
  return zstd_stream(src, src_size, size, sink, release_source);
}

Decompress_status unpack_module(const Image_module &m, const Unpack_sink &sink,
                                bool release_source) {
  return unpack_stream(m.compression, m.data, m.size, m.size_uncompressed, sink, release_source);
}

}  // namespace bootimage
