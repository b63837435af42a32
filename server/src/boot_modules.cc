// Finding the module information at start: the info block is shifted from
// link addresses to run-time addresses, then the header is located.
#include "boot_modules_image_mode.h"

#include "ARCH-arm64/platform.h"
#include "boot_assert.h"
#include "boot_image_format.h"
#include "hw/image.h"
#include "panic.h"
#include "rt/string.h"

using namespace Boot_image;

uint8_t *mod_header;
uint64_t modinfo_end;

namespace {

uint64_t to_phys(uint64_t addr) {
  // No platform matched: startup stops with its own message; until then
  // addresses stay as they are (the identity of every platform anyway).
  return current_platform ? current_platform->to_phys(addr) : addr;
}

// Raises modinfo_end to just past the string's terminating NUL if that lies further on: a
// 3-character string at 0x1000 ends at 0x1004.
void include_string(uint64_t addr) {
  uint64_t end = addr + rt::strlen(reinterpret_cast<const char *>(addr)) + 1;
  if (end > modinfo_end)
    modinfo_end = end;
}

// Takes the maximum over all strings, so they may lie in any order. Needs mod_header to be set.
// The header's offset counts from the header, but a record's offsets count from that record.
void compute_modinfo_end() {
  uint64_t header = reinterpret_cast<uint64_t>(mod_header);
  modinfo_end = 0;
  include_string(header + le64(mod_header + Modinfo_header::cmdline_offset));
  uint32_t count = static_cast<uint32_t>(le64(mod_header + Modinfo_header::module_count));
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t *rec = Boot_modules_image_mode::record(i);
    uint64_t at = reinterpret_cast<uint64_t>(rec);
    include_string(at + le64(rec + Modinfo_record::name_offset));
    include_string(at + le64(rec + Modinfo_record::cmdline_offset));
    include_string(at + le64(rec + Modinfo_record::md5_compressed_offset));
    include_string(at + le64(rec + Modinfo_record::md5_offset));
  }
}

}  // namespace

// Must run before anything that uses mod_header or modinfo_end.
void init_modules_infos() {
  uint8_t *info = Image::image_info_block();
  uint64_t image_base = Image::image_base();
  // The distance from link to run address. With link base 0x1000000 and image base 0x3000000 it is
  // 0x2000000, so an end of 0x1200000 becomes 0x3200000. An image loaded below its link base works
  // too, as the unsigned arithmetic wraps.
  uint64_t delta = image_base - le64(info + Image_info::link_base);
  // Storing the new base makes the block consistent with the shifted addresses; a repeated run
  // would find a delta of 0.
  put_le64(info + Image_info::link_base, image_base);

  uint64_t loader_end = le64(info + Image_info::loader_end) + delta;
  uint64_t module_area = le64(info + Image_info::module_area) + delta;
  put_le64(info + Image_info::loader_end, loader_end);
  put_le64(info + Image_info::module_area, module_area);
  // Zero means there is no such address and must stay zero, so it is not shifted.
  if (uint64_t optional = le64(info + Image_info::optional_addr))
    put_le64(info + Image_info::optional_addr, optional + delta);

  uint64_t header_addr = le64(info + Image_info::module_header_addr);
  if (le32(info + Image_info::processed_mark) == 0 || loader_end == 0 || module_area == 0 ||
      header_addr == 0)
    panic("bootstrap ELF file post-processing did not run");

  // The header field is an offset from the image base, which is why delta is not added to it.
  mod_header = reinterpret_cast<uint8_t *>(to_phys(image_base + header_addr));
  BOOT_ASSERT_AT((reinterpret_cast<unsigned long>(mod_header) & 7ul) == 0, __LINE__,
                 "void init_modules_infos()");
  compute_modinfo_end();
}

// Valid only after init_modules_infos has set mod_header. The result points into the module
// information and is not a copy.
const char *loader_command_line() {
  return reinterpret_cast<const char *>(mod_header +
                                        le64(mod_header + Modinfo_header::cmdline_offset));
}
