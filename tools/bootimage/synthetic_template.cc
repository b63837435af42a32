#include "bootimage/synthetic_template.h"

#include <string.h>

#include "boot_image_format.h"
#include "bootimage/pe_image.h"

namespace bootimage {

using Boot_image::le_write;

std::vector<uint8_t> synthetic_template() {
  using T = Synthetic_template;
  std::vector<uint8_t> b(T::data_address + T::data_size, 0);
  uint8_t *p = b.data();
  auto put = [p](uint64_t offset, unsigned width, uint64_t v) { le_write(p + offset, width, v); };

  put(0x00, 2, 0x5a4d);  // "MZ"
  put(0x3c, 4, 0x40);    // e_lfanew
  put(0x40, 4, 0x4550);  // "PE\0\0"
  // COFF header
  put(0x44, 2, Pe_image::machine_aarch64);
  put(0x46, 2, 2);       // sections
  put(0x54, 2, 0xa0);    // optional header size
  put(0x56, 2, 0x206);   // executable, line numbers and debug stripped
  // PE32+ optional header
  const uint64_t o = 0x58;
  put(o + 0, 2, Pe_image::magic_pe32plus);
  put(o + 4, 4, T::text_size);        // SizeOfCode
  put(o + 8, 4, T::data_size);        // SizeOfInitializedData
  put(o + 16, 4, T::text_address);    // AddressOfEntryPoint
  put(o + 20, 4, T::text_address);    // BaseOfCode
  put(o + 32, 4, 0x1000);             // SectionAlignment
  put(o + 36, 4, 0x200);              // FileAlignment
  put(o + 56, 4, T::data_address + T::data_size);  // SizeOfImage (_edata)
  put(o + 60, 4, 0x1000);             // SizeOfHeaders
  put(o + 68, 2, Pe_image::subsystem_efi_application);
  put(o + 108, 4, 6);                 // data directories, all empty
  // section headers
  const uint64_t s = o + 0xa0;
  memcpy(p + s, ".text", 5);
  put(s + 8, 4, T::text_size);
  put(s + 12, 4, T::text_address);
  put(s + 16, 4, T::text_size);
  put(s + 20, 4, T::text_address);
  put(s + 36, 4, 0x60000020);  // code, execute, read
  memcpy(p + s + 40, ".data", 5);
  put(s + 40 + 8, 4, T::data_size);
  put(s + 40 + 12, 4, T::data_address);
  put(s + 40 + 16, 4, T::data_size);
  put(s + 40 + 20, 4, T::data_address);
  put(s + 40 + 36, 4, 0xc0000040);  // initialised data, read, write

  for (uint32_t i = 0; i < T::text_size; i += 4)
    put(T::text_address + i, 4, 0xd503201f);  // nop
  memcpy(p + T::info_block_offset, Boot_image::image_info_magic,
         sizeof(Boot_image::image_info_magic));
  return b;
}

}  // namespace bootimage
