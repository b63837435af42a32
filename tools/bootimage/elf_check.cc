#include "bootimage/elf_check.h"

#include "elf_format.h"
#include "elf_segments.h"

namespace bootimage {

using Elf64::File_header;

std::string elf_loader_problem(const uint8_t *data, size_t size) {
  if (size < File_header::ident_size || Le::load(data, File_header::ei_magic) != Elf64::magic)
    return "not an ELF file";
  if (Le::load(data, File_header::ei_class) != Elf64::class_64)
    return "not a 64-bit ELF file";
  if (Le::load(data, File_header::ei_data) != Elf64::data_little_endian)
    return "not a little-endian ELF file";
  if (size < File_header::size)
    return "ELF header truncated";
  uint64_t machine = Le::load(data, File_header::e_machine);
  if (machine != Elf64::machine_aarch64)
    return "not an AArch64 ELF file (machine " + std::to_string(machine) + ")";
  if (Le::load(data, File_header::e_phnum) == 0)
    return "ELF file without program headers";
  if (const char *problem = elf_image_problem(data, size))
    return std::string("the loader would refuse it: ") + problem;
  return "";
}

std::string elf_type_warning(const uint8_t *data, size_t size) {
  if (size < File_header::size)
    return "";
  uint64_t type = Le::load(data, File_header::e_type);
  if (type != Elf64::type_executable && type != Elf64::type_shared)
    return "not an ELF executable (type " + std::to_string(type) + ")";
  return "";
}

std::string elf_executable_problem(const uint8_t *data, size_t size) {
  std::string p = elf_loader_problem(data, size);
  return p.empty() ? elf_type_warning(data, size) : p;
}

}  // namespace bootimage
