/*
 * Makes lz4 or zstd test data, and input that compresses well. compress() reserves the library's
 * worst-case size, compresses in one call and cuts the vector to the bytes written; a library
 * failure becomes a std::runtime_error. compressible() depends on nothing but size and seed, so a
 * failing case can be repeated.
 */
#include "fakes/compressed.h"

#include <lz4.h>
#include <lz4hc.h>
#include <zstd.h>

#include <stdexcept>

namespace Fake {

std::vector<uint8_t> compress(Compression algorithm, const std::vector<uint8_t> &data,
                              const Compress_options &options) {
  std::vector<uint8_t> out;
  int level = options.level;
  // lz4's optimal parser (levels 10-12) reads even an empty input: never null.
  const char *src = data.empty() ? "" : reinterpret_cast<const char *>(data.data());
  if (algorithm == Compression::Lz4) {
    out.resize(LZ4_compressBound(static_cast<int>(data.size())));
    char *dst = reinterpret_cast<char *>(out.data());
    // The fast compressor takes no level, so all levels below LZ4HC_CLEVEL_MIN give the same
    // output.
    int n = level < LZ4HC_CLEVEL_MIN ? LZ4_compress_default(src, dst, static_cast<int>(data.size()),
                                                            static_cast<int>(out.size()))
                                     : LZ4_compress_HC(src, dst, static_cast<int>(data.size()),
                                                       static_cast<int>(out.size()), level);
    if (n <= 0)
      throw std::runtime_error("lz4 compression failed");
    out.resize(n);
  } else {
    out.resize(ZSTD_compressBound(data.size()));
    ZSTD_CCtx *cctx = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, level);
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, options.content_size);
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, options.checksum);
    if (options.window_log)
      ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, options.window_log);
    size_t n = ZSTD_compress2(cctx, out.data(), out.size(), src, data.size());
    // Freed before the error check so that the throw does not leak it; n alone carries the error.
    ZSTD_freeCCtx(cctx);
    if (ZSTD_isError(n))
      throw std::runtime_error(std::string("zstd compression failed: ") + ZSTD_getErrorName(n));
    out.resize(n);
  }
  return out;
}

std::vector<uint8_t> compressible(size_t size, uint32_t seed) {
  static const char *const words[] = {"mov x0, ", "ldr ",    "str ",    "bl ",     "ret\n", "add ",
                                      "module ",  "region ", "0x1000 ", "static ", "\n"};
  std::vector<uint8_t> out;
  out.reserve(size);
  // Seed 0 starts at x = 1; a zero state would stay zero through the xorshift steps.
  uint32_t x = seed * 2654435761u + 1;
  while (out.size() < size) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    if (x % 4 == 0) {
      out.push_back(static_cast<uint8_t>(x >> 8));
    } else {
      // Stops at size even inside a word, so the result has exactly size bytes.
      for (const char *w = words[(x >> 4) % (sizeof words / sizeof *words)];
           *w && out.size() < size; ++w)
        out.push_back(static_cast<uint8_t>(*w));
    }
  }
  return out;
}

}  // namespace Fake
