// CRC-32 (IEEE 802.3, reflected, as zlib.crc32 computes it): the checksum
// that the demo build writes into each module's command line.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace guest {

uint32_t crc32(const void *data, size_t size);

}  // namespace guest
