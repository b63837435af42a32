// Input of the ELF target and where it goes in simulated RAM.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace Fuzz {

struct Elf_input {
  static constexpr uint64_t ram_base = 0x10000000;
  static constexpr uint64_t ram_size = 0x800000;
  static constexpr uint64_t loader_base = 0x10000000;  // ".bootstrap"
  static constexpr uint64_t loader_size = 0x20000;
  // 6 MiB into the 8 MiB of RAM, which leaves 2 MiB up to its end, twice max_file.
  static constexpr uint64_t module_address = 0x10600000;
  static constexpr size_t max_file = 0x100000;

  unsigned role = 0;  // 0 kernel, 1 root pager, 2 root task
  bool reloc = false;
  unsigned node = 0;
  std::string file;

  static bool decode(const uint8_t *data, size_t size, Elf_input *out) {
    // Sizes below 2 must be refused first, or size - 2 would wrap around. An empty file is refused
    // too.
    if (size < 2 || size - 2 > max_file || size == 2)
      return false;
    out->role = data[0] % 3;
    out->reloc = data[1] & 1;
    out->node = (data[1] >> 4) & 3;
    out->file.assign(reinterpret_cast<const char *>(data + 2), size - 2);
    return true;
  }
  // Values are not reduced here: only roles 0 to 2 and nodes 0 to 3 survive decode. Node 1 without
  // reloc gives the second byte 0x10.
  static std::string encode(unsigned role, bool reloc, unsigned node, const std::string &file) {
    return std::string(1, static_cast<char>(role)) +
           std::string(1, static_cast<char>((reloc ? 1 : 0) | node << 4)) + file;
  }
};

}  // namespace Fuzz
