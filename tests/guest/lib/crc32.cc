/*
 * Computes the checksum a byte at a time from a 256-entry table that the first call builds.
 */
#include "crc32.h"

namespace guest {
namespace {

uint32_t table[256];
bool table_ready;

void make_table() {
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k)
      c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  table_ready = true;
}

}  // namespace

uint32_t crc32(const void *data, size_t size) {
  if (!table_ready)
    make_table();
  auto p = static_cast<const uint8_t *>(data);
  // Starts from all ones and inverts at the end, so empty data gives 0.
  uint32_t c = ~0u;
  while (size--)
    c = table[(c ^ *p++) & 0xFF] ^ (c >> 8);
  return ~c;
}

}  // namespace guest
