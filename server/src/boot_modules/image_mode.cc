// The image-mode module provider: module records as views, regions and
// per-node roles.
#include "boot_modules/image_mode.h"

#include "address.h"
#include "boot_modules/attributes.h"
#include "boot_modules/image_format.h"
#include "boot_modules/image_state.h"
#include "boot_modules/mbi.h"
#include "boot_modules/nodes.h"
#include "boot_modules/placement.h"
#include "decompress.h"
#include "panic.h"
#include "region.h"
#include "zstd_workspace.h"

using namespace Boot_image;

namespace {

// The value of the module's "compress" record, if it has one.
bool compress_value(const Module_view &v, const uint8_t **value, uint64_t *length) {
  return v.attributes &&
         find_attribute(v.attributes, compress_key, sizeof(compress_key) - 1, value, length);
}

// Longer values are cut (the image tool writes at most 255 bytes).
constexpr uint64_t shown_value_max = 255;
// Each byte as itself or as "\xNN".
char shown_value[shown_value_max * 4 + sizeof("...")];

// The value as the message shows it: printable bytes as they are, every
// other byte (a NUL too) escaped, so that no byte of it is hidden.
const char *escaped(const uint8_t *value, uint64_t length) {
  static const char hex[] = "0123456789abcdef";
  char *out = shown_value;
  for (uint64_t i = 0; i < length && i < shown_value_max; ++i) {
    uint8_t c = value[i];
    if (c >= 0x20 && c < 0x7f && c != '\\' && c != '\'') {
      *out++ = static_cast<char>(c);
      continue;
    }
    *out++ = '\\';
    *out++ = 'x';
    *out++ = hex[c >> 4];
    *out++ = hex[c & 0xf];
  }
  if (length > shown_value_max)
    for (const char *dots = "..."; *dots;)
      *out++ = *dots++;
  *out = 0;
  return shown_value;
}

bool names_stored(const uint8_t *value, uint64_t length) {
  return bytes_are(value, length, stored_compression, sizeof(stored_compression) - 1);
}

}  // namespace

uint32_t Boot_modules_image_mode::module_count() {
  return static_cast<uint32_t>(module_header_view().module_count());
}

Module_view Boot_modules_image_mode::module_view(unsigned index, int) {
  Record_view r = module_record_view(index);
  Module_view v;
  v.start = r.start();
  v.name = to_pointer<const char>(r.name());
  const uint8_t *attrs = to_pointer<const uint8_t>(r.attributes());
  v.attributes = is_attribute_block(attrs) ? attrs + attribute_block_magic_length : nullptr;
  bool unpacked = module_is_unpacked(index);
  const uint8_t *value;
  uint64_t length;
  // reserve_regions has refused values that name no algorithm.
  if (!unpacked && compress_value(v, &value, &length) &&
      compression_from_value(value, length, &v.compression)) {
    v.compressed = true;
    v.unpacked_size = r.size_uncompressed();
  }
  v.end = v.start + (unpacked ? r.size_uncompressed() : r.size());
  return v;
}

void Boot_modules_image_mode::reserve_regions() {
  uint64_t header = to_address(mod_header);
  uint32_t count = module_count();
  // Up to four bytes before modinfo_end, but never less than the header and
  // the records (the strings may all lie low).
  uint64_t size = modinfo_end - header > 3 ? modinfo_end - 3 - header : 0;
  uint64_t records_end = module_record_address(count);
  if (records_end - header > size)
    size = records_end - header;
  regions_list.add(Region::start_size(header, size, ".modinfo", Region::Boot));

  for (uint32_t i = 0; i < count; ++i) {
    Module_view v = module_view(i, 0);
    if (v.end == v.start)
      panic("Module %hu '%s' empty, modules must not have zero size.",
            static_cast<unsigned short>(i), v.name);
    const uint8_t *value;
    uint64_t length;
    if (compress_value(v, &value, &length) && !v.compressed && !names_stored(value, length))
      panic("Module %u '%s': unknown compression '%s' (the loader unpacks %s)", i, v.name,
            escaped(value, length), compression_names());
    if (v.compressed && v.unpacked_size == 0)
      panic("Module %u '%s': compressed, but its uncompressed size is 0", i, v.name);
    // Now, while the firmware's memory is still to be reserved.
    if (v.compressed && v.compression == Compression::Zstd)
      take_zstd_workspace();
    regions_list.add(Region::start_size(v.start, v.end - v.start, module_region_name, Region::Boot,
                                        static_cast<short>(i & 0xff)));
  }
}

long Boot_modules_image_mode::lookup_module(Module_kind kind, uint32_t node) {
  uint32_t count = module_count();
  for (uint32_t i = 0; i < count; ++i) {
    if (module_record_view(i).kind() != kind)
      continue;
    const uint8_t *value = nullptr;
    uint64_t length = 0;
    Module_view v = module_view(i, 0);
    if (!find_attribute(v.attributes, nodes_key, sizeof(nodes_key) - 1, &value, &length) ||
        module_serves_node(value, length, node))
      return static_cast<int16_t>(i);
  }
  return -1;
}

q9util_q9mod_info *Boot_modules_image_mode::construct_mbi(uint64_t module_address,
                                                          const Contributed_module_list &list) {
  return build_module_information(*this, module_address, list);
}

void Boot_modules_image_mode::place_module(unsigned index, uint64_t target) {
  place_image_module(*this, index, target);
}

void Boot_modules_image_mode::shift_module(unsigned index, uint64_t target) {
  shift_image_module(*this, index, target);
}

void Boot_modules_image_mode::unpack_module(unsigned index, uint64_t target) {
  unpack_image_module(*this, index, target);
}
