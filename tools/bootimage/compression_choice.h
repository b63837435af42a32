// The algorithms the tool compresses modules with, one entry each (its
// levels and default, its compressors and the unpacking of what they make),
// and the "compress" values that choose one: what the attribute checks,
// their messages, the help texts and the compressors read.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "decompress.h"

namespace bootimage {

class Md5;
class Scratch_file;

// Takes the unpacked bytes of a module piece by piece, in order.
using Unpack_sink = std::function<void(const uint8_t *bytes, size_t size)>;

struct Compression_algorithm {
  Compression id;
  int max_level;  // levels run from 1
  // The defaults are the smallest output: the loader unpacks every level at
  // the same speed (lz4's is its high-compression mode, its slowest).
  int default_level;
  const char *stored_as;  // for the help texts: "one frame with a checksum"
  uint64_t max_input;     // the most bytes one module may have; 0: no bound

  // The stored bytes of data; workers: threads the algorithm may add.
  std::vector<uint8_t> (*compress)(const uint8_t *data, size_t size, int level, int workers);
  // The same of a file, into out, and the MD5 of the file's bytes.
  void (*compress_file)(const std::string &path, int level, int workers, Scratch_file &out,
                        Md5 &md5);
  // What one worker needs to compress size bytes; null: the algorithm takes
  // no workers.
  uint64_t (*worker_memory)(int level, uint64_t size);
  // The contract of unpack_stream (module_unpack.h).
  Decompress_status (*unpack)(const uint8_t *src, size_t src_size, uint64_t size,
                              const Unpack_sink &sink, bool release_source);

  const char *name() const { return compression_name(id); }
};

// In the order the messages name them.
struct Compression_algorithms {
  const Compression_algorithm *first, *last;
  const Compression_algorithm *begin() const { return first; }
  const Compression_algorithm *end() const { return last; }
};
extern const Compression_algorithms compression_algorithms;
const Compression_algorithm &compression_algorithm(Compression id);

struct Compression_choice {
  bool compress = false;  // false: "none", stored as it is
  Compression algorithm = Compression::Zstd;
  int level = 0;  // 0: the algorithm's default
  int level_or_default() const {
    return level ? level : compression_algorithm(algorithm).default_level;
  }
};

// An algorithm's name or "none", optionally ":LEVEL" (1 to the algorithm's
// max_level). where: for the message of the Error thrown for anything else.
Compression_choice parse_compression(const std::string &text, const std::string &where);

// The "compress" values as the help text words them: "zstd (level 19 by
// default; one frame with a checksum), lz4 (...) or none; a level may
// follow, as in zstd:3", and as the manual page's lines.
std::string compression_help();
std::string compression_manual();
// The "compress" values, blank-separated: "zstd lz4 none".
std::string compression_values();

}  // namespace bootimage
