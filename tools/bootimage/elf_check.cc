#include "bootimage/elf_check.h"

#include "boot_image_format.h"
#include "elf_segments.h"

namespace bootimage {

using Boot_image::le_read;

std::string elf_executable_problem(const uint8_t *data, size_t size) {
  if (size < 16 || data[0] != 0x7f || data[1] != 'E' || data[2] != 'L' || data[3] != 'F')
    return "not an ELF file";
  if (data[4] != 2)
    return "not a 64-bit ELF file";
  if (data[5] != 1)
    return "not a little-endian ELF file";
  constexpr size_t header_size = 64;
  if (size < header_size)
    return "ELF header truncated";
  if (le_read(data + 18, 2) != 183)
    return "not an AArch64 ELF file (machine " + std::to_string(le_read(data + 18, 2)) + ")";
  uint64_t type = le_read(data + 16, 2);
  if (type != 2 && type != 3)
    return "not an ELF executable (type " + std::to_string(type) + ")";
  if (le_read(data + 56, 2) == 0)
    return "ELF file without program headers";
  if (const char *problem = elf_image_problem(data, size))
    return std::string("the loader would refuse it: ") + problem;
  return "";
}

}  // namespace bootimage
