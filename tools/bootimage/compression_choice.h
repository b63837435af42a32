// The algorithms the tool compresses modules with, one entry each (its
// levels and default), and the "compress" values that choose one: what the
// attribute checks, their messages and the compressors read.
#pragma once

#include <string>

#include "boot_modules/image_format.h"
#include "decompress.h"

namespace bootimage {

struct Compression_algorithm {
  Compression id;
  int max_level;  // levels run from 1
  // The defaults are the smallest output: the loader unpacks every level at
  // the same speed (lz4's is its high-compression mode, its slowest).
  int default_level;
  const char *name() const { return compression_name(id); }
};
// In the order the messages name them.
extern const Compression_algorithm compression_algorithms[2];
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

}  // namespace bootimage
