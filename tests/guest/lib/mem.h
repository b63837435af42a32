// Memory checks for the guest programs (no C library is linked).
#pragma once
#include <stdint.h>

namespace guest {

// The first byte in [first, end) that is not zero, or null.
const uint8_t *first_nonzero(const uint8_t *first, const uint8_t *end);

}  // namespace guest
