// The loader image as the link laid it out (server/src/uefi/bootstrap.lds):
// the image starts with gnu-efi's ImageBase, and the script brackets the
// three constructor tables with start and end symbols.
#include "address.h"
#include "boot_modules_image_format.h"
#include "hw/image.h"
#include "le_bytes.h"
#include "pe_format.h"

#define LINKER_SYMBOL __attribute__((visibility("hidden")))

extern "C" {
extern const char ImageBase[] LINKER_SYMBOL;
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
    block.bytes[Boot_image::Image_info::magic + i] =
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

// The firmware loads the PE headers at ImageBase; their SizeOfImage is what
// it loaded, and the image tool grows it over the module area.
uint64_t image_size() {
  const uint8_t *base = reinterpret_cast<const uint8_t *>(ImageBase);
  if (Le::load(base, Pe::Dos_header::e_magic) != Pe::dos_magic)
    return 0;
  const uint8_t *pe = base + Le::load(base, Pe::Dos_header::e_lfanew);
  if (Le::load32(pe) != Pe::pe_signature)
    return 0;
  const uint8_t *optional_header = pe + Pe::pe_signature_size + Pe::Coff_header::size;
  return Le::load(optional_header, Pe::Optional_header::size_of_image);
}

Constructor_table constructor_table(unsigned index) {
  switch (index) {
  case 0: return {__preinit_array_start, __preinit_array_end};
  case 1: return {__ctors_start, __ctors_end};
  case 2: return {__init_array_start, __init_array_end};
  default: return {nullptr, nullptr};
  }
}

}  // namespace Image
