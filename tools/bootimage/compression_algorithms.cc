// Each compression algorithm's side in the tool: its compressors, the
// unpacking of what they make, and its entry in the table.
#include <fcntl.h>
#include <lz4.h>
#include <lz4hc.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>
#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_getCParams, ZSTD_estimateCCtxSize_usingCParams,
                                  // ZSTD_d_stableOutBuffer, ZSTD_getFrameHeader
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <memory>

#include "bootimage/compression_choice.h"
#include "bootimage/error.h"
#include "bootimage/file_io.h"
#include "bootimage/md5.h"
#include "bootimage/module_compression.h"
#include "bootimage/module_unpack.h"
#include "bootimage/scratch_file.h"
#include "page.h"

namespace bootimage {

namespace {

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

std::vector<uint8_t> zstd_frame(const uint8_t *data, size_t size, int level, int workers) {
  std::vector<uint8_t> out(ZSTD_compressBound(size));
  std::unique_ptr<ZSTD_CCtx, size_t (*)(ZSTD_CCtx *)> cctx(ZSTD_createCCtx(), ZSTD_freeCCtx);
  if (!cctx)
    throw Error("zstd: out of memory");
  ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, level);
  ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_contentSizeFlag, 1);
  ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_checksumFlag, 1);
  // With at least one worker the frame is the same whatever their number.
  ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_nbWorkers, workers);
  size_t n = ZSTD_compress2(cctx.get(), out.data(), out.size(), data, size);
  if (ZSTD_isError(n))
    throw Error(std::string("zstd compression failed: ") + ZSTD_getErrorName(n));
  out.resize(n);
  return out;
}

std::vector<uint8_t> lz4_block(const uint8_t *data, size_t size, int level, int) {
  if (size > LZ4_MAX_INPUT_SIZE)
    throw Error("lz4: " + std::to_string(size) + " bytes; one lz4 block holds at most " +
                std::to_string(LZ4_MAX_INPUT_SIZE) + " (use zstd)");
  std::vector<uint8_t> out(LZ4_compressBound(static_cast<int>(size)));
  int n =
      LZ4_compress_HC(reinterpret_cast<const char *>(data), reinterpret_cast<char *>(out.data()),
                      static_cast<int>(size), static_cast<int>(out.size()), level);
  if (n <= 0)
    throw Error("lz4 compression failed");
  out.resize(static_cast<size_t>(n));
  return out;
}

// zstd's window at most what the tool unpacks in memory.
ZSTD_compressionParameters zstd_parameters(int level, uint64_t size) {
  ZSTD_compressionParameters p = ZSTD_getCParams(level, size, 0);
  p.windowLog = std::min<unsigned>(p.windowLog, zstd_window_log_max);
  return p;
}

// A zstd job: four windows, and at least 16 MiB (smaller jobs of the fast
// levels cost more in handing them over than in compressing them).
uint64_t zstd_job_size(const ZSTD_compressionParameters &p) {
  return std::max<uint64_t>(uint64_t(4) << p.windowLog, uint64_t(16) << 20);
}

// What one zstd worker takes: its context, and a job's input and output.
uint64_t zstd_worker_memory(int level, uint64_t size) {
  ZSTD_compressionParameters p = zstd_parameters(level, size);
  return ZSTD_estimateCCtxSize_usingCParams(p) + 2 * zstd_job_size(p);
}

using Cctx = std::unique_ptr<ZSTD_CCtx, size_t (*)(ZSTD_CCtx *)>;

Cctx zstd_context(int level, int workers, uint64_t size) {
  Cctx cctx(ZSTD_createCCtx(), ZSTD_freeCCtx);
  if (!cctx)
    throw Error("zstd: out of memory");
  ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, level);
  const ZSTD_compressionParameters p = zstd_parameters(level, size);
  ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_windowLog, static_cast<int>(p.windowLog));
  ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_jobSize, static_cast<int>(zstd_job_size(p)));
  ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_contentSizeFlag, 1);
  ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_checksumFlag, 1);
  // With at least one worker the frame is the same whatever their number.
  ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_nbWorkers, workers);
  ZSTD_CCtx_setPledgedSrcSize(cctx.get(), size);
  return cctx;
}

constexpr size_t piece_size = size_t(1) << 20;

// A file into one zstd frame in a scratch file, read and written piece by
// piece.
void zstd_file(const std::string &path, int level, int workers, Scratch_file &out, Md5 &md5) {
  File_reader in(path);
  Cctx cctx = zstd_context(level, workers, in.size);
  std::unique_ptr<uint8_t[]> piece(new uint8_t[piece_size]), packed(new uint8_t[piece_size]);
  for (uint64_t at = 0;;) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(piece_size, in.size - at));
    in.read_next(piece.get(), n);
    md5.update(piece.get(), n);
    at += n;
    const ZSTD_EndDirective mode = at == in.size ? ZSTD_e_end : ZSTD_e_continue;
    ZSTD_inBuffer input = {piece.get(), n, 0};
    for (;;) {
      ZSTD_outBuffer output = {packed.get(), piece_size, 0};
      size_t left = ZSTD_compressStream2(cctx.get(), &output, &input, mode);
      if (ZSTD_isError(left))
        throw Error(std::string("zstd compression failed: ") + ZSTD_getErrorName(left));
      out.append(packed.get(), output.pos);
      if (mode == ZSTD_e_end ? left == 0 : input.pos == input.size)
        break;
    }
    if (mode == ZSTD_e_end)
      break;
  }
  in.expect_end();
}

// One lz4 block needs the whole input and output at once: the file mapped,
// the block written into the scratch file's pages.
void lz4_file(const std::string &path, int level, int, Scratch_file &out, Md5 &md5) {
  Mapped_file in(path);
  if (in.size() > LZ4_MAX_INPUT_SIZE)
    throw Error("lz4: " + std::to_string(in.size()) + " bytes; one lz4 block holds at most " +
                std::to_string(LZ4_MAX_INPUT_SIZE) + " (use zstd)");
  const int size = static_cast<int>(in.size()), bound = LZ4_compressBound(size);
  out.resize(static_cast<uint64_t>(bound));
  void *p =
      mmap(nullptr, static_cast<size_t>(bound), PROT_READ | PROT_WRITE, MAP_SHARED, out.fd(), 0);
  if (p == MAP_FAILED)
    throw Error("lz4: no memory for " + std::to_string(bound) + " bytes");
  int n = 0;
  in.reading([&] {
    n = LZ4_compress_HC(reinterpret_cast<const char *>(in.data()), static_cast<char *>(p), size,
                        bound, level);
    for (size_t at = 0; at < in.size(); at += piece_size) {
      size_t k = std::min(piece_size, in.size() - at);
      md5.update(in.data() + at, k);
      release_pages(in.data() + at, k);
    }
  });
  munmap(p, static_cast<size_t>(bound));
  if (n <= 0)
    throw Error("lz4 compression failed");
  out.resize(static_cast<uint64_t>(n));
}

Decompress_status lz4_whole(const uint8_t *src, size_t src_size, uint64_t size,
                            const Unpack_sink &sink, bool) {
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
      released = in.pos & ~Page::mask;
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

// clang-format off
const Compression_algorithm table[] = {
    {Compression::Zstd, ZSTD_maxCLevel(), 19, "one frame with a checksum", 0,
     zstd_frame, zstd_file, zstd_worker_memory, zstd_stream},
    {Compression::Lz4,  LZ4HC_CLEVEL_MAX, 12, "one block, no checksum", LZ4_MAX_INPUT_SIZE,
     lz4_block,  lz4_file,  nullptr,            lz4_whole},
};
// clang-format on

}  // namespace

const Compression_algorithms compression_algorithms = {table,
                                                       table + sizeof table / sizeof table[0]};

}  // namespace bootimage
