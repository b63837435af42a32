// The PE32+ file layout as the loader (its own SizeOfImage) and the image
// tool (reading, growing, checking and signing the loader image) share it:
// where each field of the headers lies, and the values of the fields this
// system reads. The headers follow each other: the MS-DOS header, at
// e_lfanew the PE signature, the COFF header, the optional header with its
// data directories, the section table. Fields are loaded through le_bytes.h.
// Freestanding: it uses nothing but the compiler's own headers.
#pragma once

#include <stdint.h>

#include "le_bytes.h"

namespace Pe {

// The MS-DOS header at the file's start.
struct Dos_header {
  static constexpr Le::Field e_magic{0x00, 2};   // dos_magic
  static constexpr Le::Field e_lfanew{0x3c, 4};  // file offset of the PE signature
  static constexpr unsigned size = 0x40;
};
constexpr uint16_t dos_magic = 0x5a4d;     // "MZ"
constexpr uint32_t pe_signature = 0x4550;  // "PE\0\0"
constexpr unsigned pe_signature_size = 4;

// The COFF file header, right behind the PE signature.
struct Coff_header {
  static constexpr Le::Field machine{0, 2};
  static constexpr Le::Field number_of_sections{2, 2};
  static constexpr Le::Field time_date_stamp{4, 4};
  static constexpr Le::Field pointer_to_symbol_table{8, 4};
  static constexpr Le::Field number_of_symbols{12, 4};
  static constexpr Le::Field size_of_optional_header{16, 2};
  static constexpr Le::Field characteristics{18, 2};
  static constexpr unsigned size = 20;
};
constexpr uint16_t machine_arm64 = 0xaa64;
// Characteristics.
constexpr uint16_t file_relocs_stripped = 0x0001;
constexpr uint16_t file_executable_image = 0x0002;
constexpr uint16_t file_line_nums_stripped = 0x0004;
constexpr uint16_t file_debug_stripped = 0x0200;
constexpr uint16_t file_dll = 0x2000;

// The PE32+ optional header, right behind the COFF header; its data
// directories end it.
struct Optional_header {
  static constexpr Le::Field magic{0, 2};
  static constexpr Le::Field size_of_code{4, 4};
  static constexpr Le::Field size_of_initialized_data{8, 4};
  static constexpr Le::Field size_of_uninitialized_data{12, 4};
  static constexpr Le::Field address_of_entry_point{16, 4};
  static constexpr Le::Field base_of_code{20, 4};
  static constexpr Le::Field image_base{24, 8};
  static constexpr Le::Field section_alignment{32, 4};
  static constexpr Le::Field file_alignment{36, 4};
  static constexpr Le::Field size_of_image{56, 4};
  static constexpr Le::Field size_of_headers{60, 4};
  static constexpr Le::Field checksum{64, 4};
  static constexpr Le::Field subsystem{68, 2};
  static constexpr Le::Field dll_characteristics{70, 2};
  static constexpr Le::Field number_of_rva_and_sizes{108, 4};
  static constexpr unsigned data_directories = 112;  // the first Data_directory
};
constexpr uint16_t magic_pe32plus = 0x20b;
constexpr uint16_t subsystem_efi_application = 10;

// One entry of the data directory table.
struct Data_directory {
  static constexpr Le::Field virtual_address{0, 4};
  static constexpr Le::Field size{4, 4};
  static constexpr unsigned entry_size = 8;
};
constexpr unsigned max_data_directories = 16;
// The attribute certificate table (a signature); unlike the other
// directories, its virtual_address is a file offset.
constexpr unsigned certificate_directory = 4;

// One entry of the section table, which follows the optional header.
struct Section_header {
  static constexpr Le::Field name{0, 8};  // NUL-padded, not NUL-terminated when 8 long
  static constexpr Le::Field virtual_size{8, 4};
  static constexpr Le::Field virtual_address{12, 4};
  static constexpr Le::Field size_of_raw_data{16, 4};
  static constexpr Le::Field pointer_to_raw_data{20, 4};
  static constexpr Le::Field pointer_to_relocations{24, 4};
  static constexpr Le::Field pointer_to_linenumbers{28, 4};
  static constexpr Le::Field number_of_relocations{32, 2};
  static constexpr Le::Field number_of_linenumbers{34, 2};
  static constexpr Le::Field characteristics{36, 4};
  static constexpr unsigned size = 40;
};
// Section characteristics.
constexpr uint32_t scn_cnt_code = 0x20;
constexpr uint32_t scn_cnt_initialized_data = 0x40;
constexpr uint32_t scn_mem_execute = 0x20000000;
constexpr uint32_t scn_mem_read = 0x40000000;
constexpr uint32_t scn_mem_write = 0x80000000;

// One entry of the attribute certificate table (WIN_CERTIFICATE): this
// header, then the certificate data; each entry starts on an 8-byte boundary.
struct Win_certificate {
  static constexpr Le::Field length{0, 4};  // header included, padding not
  static constexpr Le::Field revision{4, 2};
  static constexpr Le::Field certificate_type{6, 2};
  static constexpr unsigned size = 8;
};
constexpr uint16_t win_certificate_revision = 0x0200;
constexpr uint16_t win_certificate_pkcs_signed_data = 0x0002;

}  // namespace Pe
