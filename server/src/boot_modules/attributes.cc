// Looking up a key in an attribute block.
#include "boot_modules/attributes.h"

#include "boot_modules/image_format.h"

using namespace Boot_image;

bool find_attribute(const uint8_t *attributes, const char *key, size_t key_len,
                    const uint8_t **value, uint64_t *value_len) {
  Attribute_record found;
  if (!attributes || !find_attribute_record(Attribute_iterator(attributes), key, key_len, &found))
    return false;
  *value = found.value;
  *value_len = found.value_length;
  return true;
}
