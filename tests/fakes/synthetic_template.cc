/*
 * Builds the template front to back in one zeroed buffer: the headers, the section table, then the
 * contents of the two sections. Each header's offset is derived from the end of the one before it,
 * so resizing one moves those behind it; together they must end below text_address.
 */
#include "fakes/synthetic_template.h"

#include <string.h>

#include "boot_modules/image_format.h"
#include "bootimage/pe_image.h"

namespace Fake {

std::vector<uint8_t> synthetic_template() {
  using T = Synthetic_template;
  using Pe::Coff_header;
  using Pe::Optional_header;
  using Pe::Section_header;
  // The file ends with the stored part of .data, at 0x2000 + 0x200 = 0x2200. Fields that are not
  // written below, such as the image base and the directory entries, rely on the zero fill.
  std::vector<uint8_t> b(T::data_address + T::data_size, 0);
  uint8_t *p = b.data();
  auto put = [p](uint64_t at, Le::Field f, uint64_t v) { Le::store(p + at, f, v); };

  const uint64_t pe = Pe::Dos_header::size;  // the PE signature right behind the MS-DOS header
  put(0, Pe::Dos_header::e_magic, Pe::dos_magic);
  put(0, Pe::Dos_header::e_lfanew, pe);
  Le::store(p + pe, Pe::pe_signature_size, Pe::pe_signature);
  const uint64_t coff = pe + Pe::pe_signature_size;
  put(coff, Coff_header::machine, Pe::machine_arm64);
  put(coff, Coff_header::number_of_sections, 2);
  const unsigned directories = 6;  // all empty
  // Readers find the section table by this size, so it has to cover exactly the directories
  // announced in number_of_rva_and_sizes.
  const uint64_t optional_size =
      Optional_header::data_directories + Pe::Data_directory::entry_size * directories;
  put(coff, Coff_header::size_of_optional_header, optional_size);
  put(coff, Coff_header::characteristics,
      Pe::file_executable_image | Pe::file_line_nums_stripped | Pe::file_debug_stripped);
  const uint64_t o = coff + Coff_header::size;
  put(o, Optional_header::magic, Pe::magic_pe32plus);
  put(o, Optional_header::size_of_code, T::text_size);
  put(o, Optional_header::size_of_initialized_data, T::data_size);
  put(o, Optional_header::address_of_entry_point, T::text_address);
  put(o, Optional_header::base_of_code, T::text_address);
  put(o, Optional_header::section_alignment, 0x1000);
  put(o, Optional_header::file_alignment, 0x200);
  put(o, Optional_header::size_of_image, T::data_address + T::data_memory_size);  // _edata
  put(o, Optional_header::size_of_headers, 0x1000);
  put(o, Optional_header::subsystem, Pe::subsystem_efi_application);
  put(o, Optional_header::number_of_rva_and_sizes, directories);
  struct Section {
    const char *name;
    uint32_t address, size, memory_size, characteristics;
  };
  const Section sections[] = {
      {".text", T::text_address, T::text_size, T::text_size, bootimage::Pe_image::code_section},
      {".data", T::data_address, T::data_size, T::data_memory_size,
       bootimage::Pe_image::data_section}};
  uint64_t s = o + optional_size;
  for (const Section &section : sections) {
    // Copied without its NUL: the name field has eight bytes, and the zeroed buffer pads shorter
    // names.
    memcpy(p + s, section.name, strlen(section.name));
    // For .data this is 0x400 against 0x200 bytes of raw data; the difference is the part that is
    // zero in memory and absent from the file.
    put(s, Section_header::virtual_size, section.memory_size);
    put(s, Section_header::virtual_address, section.address);
    put(s, Section_header::size_of_raw_data, section.size);
    // Equal to the virtual address, which lets the code below use addresses as buffer offsets.
    put(s, Section_header::pointer_to_raw_data, section.address);
    put(s, Section_header::characteristics, section.characteristics);
    s += Section_header::size;
  }

  for (uint32_t i = 0; i < T::text_size; i += 4)
    Le::store32(p + T::text_address + i, 0xd503201f);  // nop
  // Only the magic is set, at 0x2010; the rest of the block stays zero.
  memcpy(p + T::info_block_offset, Boot_image::image_info_magic,
         sizeof(Boot_image::image_info_magic));
  return b;
}

}  // namespace Fake
