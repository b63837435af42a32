// The loader image as the link laid it out (server/src/uefi/bootstrap.lds)
// and as the firmware loaded it: the image starts with gnu-efi's ImageBase,
// its own sections end at _bss_end, the script brackets the three
// constructor tables with start and end symbols, and the loaded image
// protocol tells the loaded size.
#include "address.h"
#include "boot_modules/image_format.h"
#include "hw/image.h"
#include "uefi/efi_support.h"

#define LINKER_SYMBOL __attribute__((visibility("hidden")))

extern "C" {
extern const char ImageBase[] LINKER_SYMBOL;
extern const char _bss_end[] LINKER_SYMBOL;
extern const Image::Constructor __preinit_array_start[] LINKER_SYMBOL;
extern const Image::Constructor __preinit_array_end[] LINKER_SYMBOL;
extern const Image::Constructor __ctors_start[] LINKER_SYMBOL;
extern const Image::Constructor __ctors_end[] LINKER_SYMBOL;
extern const Image::Constructor __init_array_start[] LINKER_SYMBOL;
extern const Image::Constructor __init_array_end[] LINKER_SYMBOL;
}

namespace {

struct Info_block {
  uint8_t bytes[Boot_image::Image_info::size];
};

constexpr Info_block info_block_with_magic() {
  Info_block block{};
  for (unsigned i = 0; i < sizeof(Boot_image::image_info_magic); ++i)
    block.bytes[Boot_image::Image_info::magic.offset + i] =
        static_cast<uint8_t>(Boot_image::image_info_magic[i]);
  return block;
}

// The image info block. The image-building tool finds it in the file by its
// magic and fills in the rest; nothing in the loader names it except
// image_info_block(), so it is kept explicitly.
__attribute__((used)) Info_block image_info = info_block_with_magic();

}  // namespace

namespace Image {

// Addresses are PC-relative, so this is where the firmware placed the image.
uintptr_t image_base() { return to_address(ImageBase); }

uint8_t *image_info_block() { return image_info.bytes; }

// What the firmware loaded, not what the image's own headers or info block
// claim: a crafted image cannot make the loader's region smaller than it is.
uint64_t image_size() {
  uint64_t base = 0, size = 0;
  if (!efi_support.loaded_image(&base, &size) || base != image_base())
    return 0;
  return size;
}

uint64_t sections_size() { return to_address(_bss_end) - to_address(ImageBase); }

Constructor_table constructor_table(unsigned index) {
  switch (index) {
  case 0: return {__preinit_array_start, __preinit_array_end};
  case 1: return {__ctors_start, __ctors_end};
  case 2: return {__init_array_start, __init_array_end};
  default: return {nullptr, nullptr};
  }
}

}  // namespace Image
