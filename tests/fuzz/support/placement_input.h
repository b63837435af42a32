// Input of the placement target: a boot image of up to six modules, plain
// or compressed, in simulated RAM together with the module run.
//   byte 0: the module count (1 to 6, modulo)
//   byte 1: where the loader image lies, in 8 KiB steps from the RAM base
//   byte 2: the module address, in 4 KiB steps from the RAM base
//   bytes 3, 4: a reserved region (an image's load target): its first page
//     in 8 KiB steps from the RAM base, its pages
//   per module, 6 bytes: its form (bits 0-1: plain, lz4, zstd, zstd with a
//     checksum; bit 2: stored bytes as given instead of compressed from the
//     module's bytes), free pages in front of it (bits 4-7), its size
//     (16 bits), a signed change of the announced size, an XOR byte for one
//     stored byte (0: none)
//   then the modules' bytes one after another, each as long as its size;
//   missing bytes repeat a pattern of the module's index.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace Fuzz {

struct Placement_input {
  static constexpr unsigned max_modules = 6;
  struct Module {
    uint8_t form = 0;       // 0 plain, 1 lz4, 2 zstd, 3 zstd with a checksum
    bool as_given = false;  // the stored bytes are the module's bytes, not compressed
    uint8_t gap_pages = 0;
    uint16_t size = 1;
    int8_t size_change = 0;
    uint8_t flip = 0;
    std::vector<uint8_t> bytes;
  };
  uint8_t image_step = 0, address_step = 0, reserved_page = 0, reserved_pages = 0;
  std::vector<Module> modules;

  static Placement_input decode(const uint8_t *data, size_t size) {
    size_t at = 0;
    auto byte = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    Placement_input in;
    unsigned n = byte() % max_modules + 1;
    in.image_step = byte();
    in.address_step = byte();
    in.reserved_page = byte();
    in.reserved_pages = byte();
    in.modules.resize(n);
    for (Module &m : in.modules) {
      uint8_t f = byte();
      m.form = f & 3;
      m.as_given = f & 4;
      m.gap_pages = f >> 4;
      m.size = static_cast<uint16_t>(byte() | byte() << 8);
      if (m.size == 0)
        m.size = 1;
      m.size_change = static_cast<int8_t>(byte());
      m.flip = byte();
    }
    static const char filler[] = "module ";
    for (unsigned i = 0; i < n; ++i) {
      Module &m = in.modules[i];
      size_t given = at < size ? (size - at < m.size ? size - at : m.size) : 0;
      m.bytes.assign(data + at, data + at + given);
      at += given;
      m.bytes.resize(m.size);
      for (size_t k = given; k < m.size; ++k)
        m.bytes[k] = static_cast<uint8_t>(filler[(k + i) % 7]);
    }
    return in;
  }

  std::string encode() const {
    std::string s;
    auto put = [&](unsigned v) { s.push_back(static_cast<char>(v)); };
    put(static_cast<unsigned>(modules.size() - 1));
    put(image_step), put(address_step), put(reserved_page), put(reserved_pages);
    for (const Module &m : modules) {
      put(m.form | m.as_given << 2 | m.gap_pages << 4);
      put(m.size), put(m.size >> 8);
      put(static_cast<uint8_t>(m.size_change));
      put(m.flip);
    }
    for (const Module &m : modules)
      s.append(m.bytes.begin(), m.bytes.end());
    return s;
  }
};

}  // namespace Fuzz
