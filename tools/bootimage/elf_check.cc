#include "bootimage/elf_check.h"

#include "boot_image_format.h"

namespace bootimage {

using Boot_image::le_read;

std::string elf_executable_problem(const uint8_t *data, size_t size) {
  constexpr size_t header_size = 64;
  if (size < 16 || data[0] != 0x7f || data[1] != 'E' || data[2] != 'L' || data[3] != 'F')
    return "not an ELF file";
  if (data[4] != 2)
    return "not a 64-bit ELF file";
  if (data[5] != 1)
    return "not a little-endian ELF file";
  if (size < header_size)
    return "ELF header truncated";
  if (le_read(data + 18, 2) != 183)
    return "not an AArch64 ELF file (machine " + std::to_string(le_read(data + 18, 2)) + ")";
  uint64_t type = le_read(data + 16, 2);
  if (type != 2 && type != 3)
    return "not an ELF executable (type " + std::to_string(type) + ")";
  uint64_t phoff = le_read(data + 32, 8);
  uint64_t phentsize = le_read(data + 54, 2);
  uint64_t phnum = le_read(data + 56, 2);
  if (phnum == 0)
    return "ELF file without program headers";
  if (phentsize < 56 || phoff > size || phnum * phentsize > size - phoff)
    return "ELF program headers outside the file";
  return "";
}

}  // namespace bootimage
