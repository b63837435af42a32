// Finding the module information at start: the info block is shifted from
// link addresses to run-time addresses, then the header is located.
#include "boot_modules/header.h"

#include "ARCH-arm64/platform.h"
#include "address.h"
#include "boot_assert.h"
#include "boot_modules/image_format.h"
#include "boot_modules/image_state.h"
#include "hw/image.h"
#include "panic.h"
#include "rt/string.h"

using namespace Boot_image;

namespace {

// The module information is a file that someone built: before anything
// follows its offsets, the header, the records, every string, payload and
// attribute block must lie inside the loaded image.
class Image_bounds {
public:
  Image_bounds(uint64_t first, uint64_t size) : first(first), size(size) {}

  bool holds(uint64_t addr, uint64_t length) const {
    return addr >= first && addr - first <= size && length <= size - (addr - first);
  }
  // A NUL-terminated string.
  bool holds_string(uint64_t addr) const {
    return holds(addr, 1) &&
           rt::memchr(to_pointer<const void>(addr), 0, static_cast<size_t>(room(addr)));
  }
  // The attribute block (or the four bytes that show there is none).
  bool holds_attributes(uint64_t addr) const {
    if (!holds(addr, attribute_block_magic_length))
      return false;
    if (!is_attribute_block(to_pointer<const uint8_t>(addr)))
      return true;
    uint64_t records = addr + attribute_block_magic_length;
    Attribute_iterator walk(to_pointer<const uint8_t>(records), room(records));
    for (Attribute_record r; walk.next(&r);) {
    }
    return !walk.broken();
  }

private:
  // Bytes from addr to the end; addr must be held.
  uint64_t room(uint64_t addr) const { return size - (addr - first); }

  uint64_t first, size;
};

[[noreturn]] void outside(const char *what, const char *where) {
  panic("Boot image corrupt: %s lies outside the %s", what, where);
}
[[noreturn]] void outside(uint32_t index, const char *what, const char *where) {
  panic("Boot image corrupt: module %u: %s lies outside the %s", index, what, where);
}
const char loader_image[] = "loader image";
const char module_information[] = "module information";

// image: the loaded image; info: the part of it from the module information
// header on, where the records and the strings belong (the ".modinfo" region
// reserves them from the header on). An attribute block may lie anywhere in
// the loaded image: startup reads every block before anything is moved.
void check_module_information(const Image_bounds &image, const Image_bounds &info) {
  uint64_t header = to_address(mod_header);
  if (!image.holds(header, Modinfo_header::size))
    outside("the module information header", loader_image);
  Header_view h = module_header_view();
  if (!info.holds_string(h.cmdline()))
    outside("the loader command line", module_information);
  uint32_t count = static_cast<uint32_t>(h.module_count());
  // More than the module sorter holds can never be placed; the bound also
  // keeps this check short.
  if (count > max_placed_modules)
    panic("Boot image corrupt: %u modules, the loader places at most %u", count,
          max_placed_modules);
  uint64_t first = h.record(0);
  if (first - header < Modinfo_header::size ||
      !info.holds(first, uint64_t(Modinfo_record::record_size) * count))
    outside("the module record table", module_information);
  for (uint32_t i = 0; i < count; ++i) {
    Record_view r = module_record_view(i);
    if (!info.holds_string(r.name()))
      outside(i, "its name", module_information);
    if (!info.holds_string(r.cmdline()))
      outside(i, "its command line", module_information);
    if (!info.holds_string(r.md5_compressed()) || !info.holds_string(r.md5()))
      outside(i, "an MD5 string", module_information);
    if (!image.holds_attributes(r.attributes()))
      outside(i, "its attribute block", loader_image);
    if (!image.holds(r.start(), r.size()))
      outside(i, "its data", loader_image);
  }
}

}  // namespace

void init_modules_infos() {
  uint8_t *info = Image::image_info_block();
  uint64_t image_base = Image::image_base();
  uint64_t delta = image_base - Le::load(info, Image_info::link_base);
  Le::store(info, Image_info::link_base, image_base);

  uint64_t loader_end = Le::load(info, Image_info::loader_end) + delta;
  uint64_t module_area = Le::load(info, Image_info::module_area) + delta;
  Le::store(info, Image_info::loader_end, loader_end);
  Le::store(info, Image_info::module_area, module_area);
  if (uint64_t optional = Le::load(info, Image_info::optional_addr))
    Le::store(info, Image_info::optional_addr, optional + delta);

  uint64_t header_addr = Le::load(info, Image_info::module_header_addr);
  if (Le::load(info, Image_info::processed_mark) == 0 || loader_end == 0 || module_area == 0 ||
      header_addr == 0)
    panic("bootstrap ELF file post-processing did not run");

  uint64_t image_size = Image::image_size();
  // The firmware says how far the image reaches, the link how far the
  // loader's own code and data do: a loader end outside the one or below
  // the other would leave the running loader unreserved.
  if (loader_end <= image_base || loader_end - image_base > image_size)
    outside("the loader end", loader_image);
  if (loader_end - image_base < Image::sections_size())
    panic("Boot image corrupt: the loader end lies below the end of the loader's own sections");
  adopt_module_header(to_pointer(platform_to_phys(image_base + header_addr)));
  BOOT_ASSERT_IN((reinterpret_cast<unsigned long>(mod_header) & 7ul) == 0,
                 "pkg/bootstrap/server/src/boot_modules", 151, "void init_modules_infos()");
  // The image where mod_header sees it: to_phys only shifts.
  uint64_t header = to_address(mod_header);
  uint64_t image_first = header - header_addr;
  Image_bounds image(image_first, image_size);
  Image_bounds modinfo(
      header, header - image_first <= image_size ? image_size - (header - image_first) : 0);
  check_module_information(image, modinfo);
  measure_module_strings();
}

const char *loader_command_line() { return to_pointer<const char>(module_header_view().cmdline()); }
