/*
 * Decodes the loader's block field by field through the byte-wise loads and recomputes the size it
 * should occupy.
 */
#include "mbi.h"

#include "le.h"
#include "text.h"

namespace kernel {

uint64_t Mbi::flags() const { return guest::load_u64(_base, 0); }
uint64_t Mbi::mods_addr() const { return guest::load_u64(_base, 16); }
uint32_t Mbi::mods_count() const { return guest::load_u32(_base, 24); }

Mbi_entry Mbi::entry(unsigned i) const {
  const uint8_t *e = _base + mbi_header_size + i * mbi_entry_size;
  return Mbi_entry{guest::load_u64(e, 0), guest::load_u64(e, 8), guest::load_u64(e, 16),
                   guest::load_u64(e, 24)};
}

uint64_t Mbi::block_size() const {
  uint64_t size = mbi_header_size + uint64_t(mods_count()) * mbi_entry_size;
  for (unsigned i = 0; i < mods_count(); ++i) {
    auto text = reinterpret_cast<const char *>(entry(i).cmdline);
    // Counts the NUL, then rounds up to 8: a 7-character text takes 8 bytes and an 8-character one
    // 16.
    size += (guest::text_length(text) + 1 + 7) & ~uint64_t(7);
  }
  return (size + 0xFFF) & ~uint64_t(0xFFF);
}

}  // namespace kernel
