// Input of the decompression target. A flags byte: bit 0 the algorithm
// (lz4, zstd); bit 1 the mode; bits 2-3 the compression level's index; bit 4
// a zstd frame without its content size, bit 5 one with a checksum.
//  - stored mode: a 16-bit announced size, then the stored bytes as they are;
//  - damage mode: a signed 16-bit difference of the announced size from the
//    real one, how many bytes to cut off the end, how many flips follow
//    (each a 16-bit position and an XOR byte), then the module's bytes,
//    which the target compresses before it damages them.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "decompress.h"

namespace Fuzz {

struct Decompress_input {
  static constexpr unsigned max_flips = 15;

  Compression algorithm = Compression::Lz4;
  bool damage = false;
  unsigned level_index = 0;
  bool no_content_size = false, checksum = false;
  uint16_t announced = 0;   // stored mode
  int16_t size_change = 0;  // damage mode
  uint8_t cut = 0;
  std::vector<std::pair<uint16_t, uint8_t>> flips;
  std::string bytes;  // stored bytes, or the module's bytes in damage mode

  int level() const {
    static const int lz4[] = {1, 3, 9, 12}, zstd[] = {1, 3, 9, 19};
    return (algorithm == Compression::Lz4 ? lz4 : zstd)[level_index & 3];
  }

  static Decompress_input decode(const uint8_t *data, size_t size) {
    size_t at = 0;
    auto byte = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    auto u16 = [&]() -> uint16_t {
      uint16_t lo = byte();
      return static_cast<uint16_t>(lo | byte() << 8);
    };
    Decompress_input in;
    uint8_t flags = byte();
    in.algorithm = flags & 1 ? Compression::Zstd : Compression::Lz4;
    in.damage = flags & 2;
    in.level_index = (flags >> 2) & 3;
    in.no_content_size = flags & 0x10;
    in.checksum = flags & 0x20;
    if (in.damage) {
      in.size_change = static_cast<int16_t>(u16());
      in.cut = byte();
      unsigned n = byte() % (max_flips + 1);
      for (unsigned i = 0; i < n; ++i) {
        uint16_t pos = u16();
        in.flips.push_back({pos, byte()});
      }
    } else {
      in.announced = u16();
    }
    if (at < size)
      in.bytes.assign(reinterpret_cast<const char *>(data + at), size - at);
    return in;
  }

  std::string encode() const {
    std::string s;
    auto u16 = [&](uint16_t v) {
      s.push_back(static_cast<char>(v));
      s.push_back(static_cast<char>(v >> 8));
    };
    s.push_back(static_cast<char>((algorithm == Compression::Zstd) | damage << 1 |
                                  (level_index & 3) << 2 | no_content_size << 4 | checksum << 5));
    if (damage) {
      u16(static_cast<uint16_t>(size_change));
      s.push_back(static_cast<char>(cut));
      s.push_back(static_cast<char>(flips.size()));
      for (const auto &f : flips) {
        u16(f.first);
        s.push_back(static_cast<char>(f.second));
      }
    } else {
      u16(announced);
    }
    return s + bytes;
  }
};

}  // namespace Fuzz
