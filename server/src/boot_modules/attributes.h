// Looking up a key in a module's attribute block.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Looks up key (exact bytes, key_len long) in the attribute records starting
// at attributes (just after "ATTR"; null: no block). On success stores the
// value's address and length and returns true.
bool find_attribute(const uint8_t *attributes, const char *key, size_t key_len,
                    const uint8_t **value, uint64_t *value_len);
