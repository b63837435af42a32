// The ELF64 file layout as the loader's program header walker, the image
// tool's checks and the tests' ELF writer share it: where each field of the
// file header and of a program header lies, and the values this system
// accepts or gives a meaning. Fields are loaded through le_bytes.h, since a
// module's bytes are only as aligned as the boot image put them.
// Freestanding: it uses nothing but the compiler's own headers.
#pragma once

#include <stdint.h>

#include "le_bytes.h"

namespace Elf64 {

// The file header (Elf64_Ehdr).
struct File_header {
  static constexpr Le::Field ei_magic{0, 4};  // Elf64::magic
  static constexpr Le::Field ei_class{4, 1};
  static constexpr Le::Field ei_data{5, 1};
  static constexpr Le::Field ei_version{6, 1};
  static constexpr unsigned ident_size = 16;  // e_ident, EI_NIDENT
  static constexpr Le::Field e_type{16, 2};
  static constexpr Le::Field e_machine{18, 2};
  static constexpr Le::Field e_version{20, 4};
  static constexpr Le::Field e_entry{24, 8};
  static constexpr Le::Field e_phoff{32, 8};
  static constexpr Le::Field e_shoff{40, 8};
  static constexpr Le::Field e_flags{48, 4};
  static constexpr Le::Field e_ehsize{52, 2};
  static constexpr Le::Field e_phentsize{54, 2};
  static constexpr Le::Field e_phnum{56, 2};
  static constexpr Le::Field e_shentsize{58, 2};
  static constexpr Le::Field e_shnum{60, 2};
  static constexpr Le::Field e_shstrndx{62, 2};
  static constexpr unsigned size = 64;
};

// One program header (Elf64_Phdr); e_phentsize may be larger.
struct Program_header {
  static constexpr Le::Field p_type{0, 4};
  static constexpr Le::Field p_flags{4, 4};
  static constexpr Le::Field p_offset{8, 8};
  static constexpr Le::Field p_vaddr{16, 8};
  static constexpr Le::Field p_paddr{24, 8};
  static constexpr Le::Field p_filesz{32, 8};
  static constexpr Le::Field p_memsz{40, 8};
  static constexpr Le::Field p_align{48, 8};
  static constexpr unsigned size = 56;
};

constexpr uint32_t magic = 0x464c457f;     // 0x7f 'E' 'L' 'F' as a little-endian word
constexpr uint8_t class_64 = 2;            // ELFCLASS64
constexpr uint8_t data_little_endian = 1;  // ELFDATA2LSB
constexpr uint8_t version_current = 1;     // EV_CURRENT
constexpr uint16_t type_executable = 2;    // ET_EXEC
constexpr uint16_t type_shared = 3;        // ET_DYN: also a position-independent executable
constexpr uint16_t machine_aarch64 = 183;  // EM_AARCH64

// Program header types: the ELF ones the loader tells apart, and the
// kernel's own, which mark its kernel info page and kernel options page.
constexpr uint32_t pt_null = 0;
constexpr uint32_t pt_load = 1;
constexpr uint32_t pt_dynamic = 2;
constexpr uint32_t pt_kip = 0x10;
constexpr uint32_t pt_kernel_options = 0x11;

constexpr uint32_t pf_x = 1, pf_w = 2, pf_r = 4;  // p_flags

}  // namespace Elf64
