// Reading the module information block that the loader built for the root
// task: a 48-byte header, 32-byte entries, then the command lines.
#pragma once
#include <stdint.h>

namespace kernel {

constexpr unsigned mbi_header_size = 48;
constexpr unsigned mbi_entry_size = 32;
constexpr unsigned mbi_max_entries = 128;

struct Mbi_entry {
  uint64_t flags;
  uint64_t start;
  uint64_t end;  // just past the last byte
  uint64_t cmdline;
};

class Mbi {
public:
  explicit Mbi(const uint8_t *base) : _base(base) {}

  uint64_t address() const { return reinterpret_cast<uint64_t>(_base); }
  uint64_t flags() const;
  uint64_t mods_addr() const;
  uint32_t mods_count() const;
  Mbi_entry entry(unsigned i) const;
  // The block size the loader computes: header, entries, command lines
  // padded to 8 bytes, rounded up to 4 KiB. Valid only for entries whose
  // command lines lie inside the block.
  uint64_t block_size() const;

private:
  const uint8_t *_base;
};

}  // namespace kernel
