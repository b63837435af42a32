// The records the kernel finds inside its own image: the kernel info page
// (one 4 KiB page per node), the kernel options page (192 bytes per node),
// the kernel's UART description, and the entry addresses startup gathers.
// Both records are a format shared with the kernel: little-endian, fields at
// fixed byte offsets, read and written byte by byte so that a record may lie
// at any address.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "le_bytes.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the packed records rely on a little-endian machine");

// The kernel info page: the fixed part of the page; the memory descriptors
// follow it inside the same 4 KiB page. Only the fields the loader touches
// are named; the page is never copied, only addressed where the kernel image
// holds it.
struct q9_kernel_info_t {
  static constexpr size_t page_size = 4096;
  static constexpr size_t fixed_size = 760;  // the part before any descriptor

  static constexpr uint32_t magic_value = 0x4BE63951;  // "Q9", 0xE6, "K"
  static constexpr uint32_t version_mask = 0xFF00FFFF;
  static constexpr uint32_t tolvan_version = 0x87004444;

  // Byte offsets.
  static constexpr size_t magic = 0;
  static constexpr size_t kernel_version = 8;
  static constexpr size_t version_area = 16;  // u8, in units of 16 bytes
  static constexpr size_t node = 25;          // u8
  static constexpr size_t zorbin_ip = 72;
  static constexpr size_t roottask_ip = 136;
  static constexpr size_t mem_desc_offset = 172;  // u32
  static constexpr size_t mbi_addr = 448;
  static constexpr size_t platform_name = 480;  // 16 bytes, NUL-padded
  static constexpr size_t platform_name_size = 16;

  uint8_t raw[fixed_size];

  // A byte of the page, also beyond the fixed part.
  uint8_t *at(size_t offset) { return reinterpret_cast<uint8_t *>(this) + offset; }
  const uint8_t *at(size_t offset) const {
    return reinterpret_cast<const uint8_t *>(this) + offset;
  }
  uint8_t node_number() const { return raw[node]; }
  // The sequence of NUL-terminated strings: version text, features, "".
  char *version_strings() { return reinterpret_cast<char *>(at(16u * raw[version_area])); }
  const char *version_strings() const {
    return reinterpret_cast<const char *>(at(16u * raw[version_area]));
  }
};
static_assert(sizeof(q9_kernel_info_t) == q9_kernel_info_t::fixed_size, "kernel info page layout");

// Memory descriptor types of the kernel info page.
enum Mem_desc_type : uint64_t {
  Mem_desc_ram = 0x1,
  Mem_desc_kernel = 0x2,
  Mem_desc_zorbin = 0x3,
  Mem_desc_info = 0xD,
  Mem_desc_root = 0xE,
  Mem_desc_arch = 0xF,
};

// The kernel's UART description, copied unchanged into the options page.
struct __attribute__((packed)) Kernel_uart {
  uint64_t reserved;   // not written by the loader
  uint32_t base_baud;  // base rate in Hz the divisor derives from; 0 = unset
  uint32_t baud;       // 0 = unset
  uint16_t irq;
  uint8_t reg_shift;  // register N lies at base + (N << reg_shift)
  uint8_t access_type;
  uint64_t base_address;  // physical base of the UART registers
};
static_assert(sizeof(Kernel_uart) == 28, "Kernel_uart layout");
static_assert(offsetof(Kernel_uart, base_address) == 20, "Kernel_uart layout");

// The kernel options page; packed, fields at any byte offset.
struct __attribute__((packed)) Kernel_options_page {
  static constexpr uint32_t magic_value = 0x51394B43;  // "CK9Q"
  static constexpr uint32_t required_version = 4;
  static constexpr size_t kmon_cmd_size = 128;

  uint32_t magic;
  uint32_t version;
  uint32_t flags;
  uint32_t kmemsize;
  Kernel_uart uart;
  uint64_t cpu_release_addr;
  char kmon_cmd[kmon_cmd_size];
  uint32_t tbuf_entries;
  uint32_t out_buf;
  uint32_t node;
};
static_assert(sizeof(Kernel_options_page) == 192, "Kernel_options_page layout");
static_assert(offsetof(Kernel_options_page, kmemsize) == 12, "Kernel_options_page layout");
static_assert(offsetof(Kernel_options_page, uart) == 16, "Kernel_options_page layout");
static_assert(offsetof(Kernel_options_page, cpu_release_addr) == 0x2c,
              "Kernel_options_page layout");
static_assert(offsetof(Kernel_options_page, kmon_cmd) == 52, "Kernel_options_page layout");
static_assert(offsetof(Kernel_options_page, tbuf_entries) == 180, "Kernel_options_page layout");
static_assert(offsetof(Kernel_options_page, out_buf) == 184, "Kernel_options_page layout");
static_assert(offsetof(Kernel_options_page, node) == 188, "Kernel_options_page layout");

// Option flag bits the loader itself contributes.
constexpr uint32_t kernel_flag_noserial = 0x4;
constexpr uint32_t kernel_flag_kmon_cmd = 0x800000;
// The bits every platform sets in kernel_uart_flags with its UART description.
constexpr uint32_t kernel_flags_platform_uart = 0x100000 | 0x200000 | 0x400000;

// The options page's release address field follows the 28-byte UART record,
// so it is not 8-byte aligned: written byte by byte.
inline void store_cpu_release_addr(Kernel_options_page *kop, uint64_t addr) {
  Le::store64(reinterpret_cast<uint8_t *>(kop) + offsetof(Kernel_options_page, cpu_release_addr),
              addr);
}

// The selected platform's contribution (Raspberry Pi platform init), and the
// bit of the loader option "-noserial". Both zero at start.
extern Kernel_uart kernel_uart;
extern uint32_t kernel_uart_flags;

// Entry addresses gathered by startup; 0 = the node has no such program.
struct boot_info_t {
  uint64_t kernel_entry;
  uint64_t zorbin_entry;
  uint64_t roottask_entry;
};
