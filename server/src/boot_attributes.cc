// Looking up a key in an attribute block.
#include "boot_image_format.h"
#include "boot_modules.h"
#include "rt/string.h"

using namespace Boot_image;

// The first record with the key wins. The lengths are compared first, so a key that merely begins
// with the wanted one does not match. On false, value and value_len are left untouched.
bool find_attribute(const uint8_t *attributes, const char *key, size_t key_len,
                    const uint8_t **value, uint64_t *value_len) {
  if (!attributes)
    return false;
  for (const uint8_t *rec = attributes; is_attribute_record(rec); rec = next_attribute(rec)) {
    if (attribute_key_length(rec) == key_len &&
        rt::memcmp(attribute_key(rec), key, key_len) == 0) {
      *value = attribute_value(rec);
      *value_len = attribute_value_length(rec);
      return true;
    }
  }
  return false;
}
