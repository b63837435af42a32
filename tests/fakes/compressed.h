// Stored bytes of a module as the image tool will write them, made with the
// host's lz4 (one raw block) and zstd (one frame), for tests, fuzz seeds and
// benchmarks.
#pragma once

#include <stdint.h>

#include <vector>

#include "decompress.h"

namespace Fake {

struct Compress_options {
  int level;                 // lz4: below 3 the fast mode, 3..12 high compression; zstd 1..19
  bool content_size = true;  // zstd: the frame header records the uncompressed size
  bool checksum = false;     // zstd: the frame ends with a checksum of the content
  int window_log = 0;        // zstd: the window as a power of two; 0: the level's
};

std::vector<uint8_t> compress(Compression algorithm, const std::vector<uint8_t> &data,
                              const Compress_options &options);

// One form the image tool may store a module in, named for a test's
// messages.
struct Compressed_form {
  const char *what;
  Compression algorithm;
  Compress_options options;

  std::vector<uint8_t> compress(const std::vector<uint8_t> &data) const {
    return Fake::compress(algorithm, data, options);
  }
};

// Bytes that compress roughly like program code and text: runs of words from
// a small vocabulary mixed with noise.
std::vector<uint8_t> compressible(size_t size, uint32_t seed);

}  // namespace Fake
