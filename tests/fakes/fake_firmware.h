// A fake UEFI system table and the host stand-ins for the gnu-efi library
// functions the loader calls (InitializeLib, Print,
// LibGetSystemConfigurationTable). ConOut records every OutputString call;
// ConIn hands out scripted keys and then EFI_NOT_READY; ResetSystem records
// the reset and throws Fake::Firmware_reset. The boot services give out the
// memory map a test sets, pages from simulated RAM the test offers, and the
// protocols a test adds.
#pragma once

#include <stdint.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "fakes/sim_ram.h"
#include "uefi/efi.h"
#include "uefi/efi_support.h"

namespace Fake {

struct Firmware_reset {
  EFI_RESET_TYPE type;
};

class Firmware {
public:
  Firmware();  // becomes the active fake firmware
  ~Firmware();
  Firmware(const Firmware &) = delete;

  static Firmware *active();

  EFI_SYSTEM_TABLE *table() { return &system_table; }

  // Configuration table entries offered to LibGetSystemConfigurationTable.
  void add_config_table(const EFI_GUID &guid, void *table);

  // Protocols offered to LocateProtocol (the first one of its GUID).
  void add_protocol(const EFI_GUID &guid, void *interface);
  std::vector<std::pair<EFI_GUID, void *>> protocols;

  void push_key(CHAR16 unicode, UINT16 scan = 0) { keys.push_back({scan, unicode}); }

  // Everything written through ConOut, in order, one entry per call.
  std::vector<std::u16string> output_calls;
  // The written text as 8-bit characters (each CHAR16 narrowed; > 0xff as '?').
  std::string output_text() const;
  // Strings passed to Print.
  std::vector<std::u16string> print_calls;
  std::vector<EFI_RESET_TYPE> resets;

  EFI_HANDLE initialized_image = nullptr;
  EFI_SYSTEM_TABLE *initialized_table = nullptr;
  unsigned initialize_calls = 0;
  unsigned read_key_calls = 0;

  std::deque<EFI_INPUT_KEY> keys;

  // The memory map GetMemoryMap reports, and the size of one descriptor in
  // it (UEFI lets it exceed the structure; EDK2 uses 48 bytes).
  void add_memory(uint32_t type, uint64_t first, uint64_t pages);
  std::vector<EFI_MEMORY_DESCRIPTOR> memory_map;
  UINTN descriptor_size = 48;
  unsigned memory_map_calls = 0;

  // The loaded image protocol that HandleProtocol gives for
  // loaded_image_handle; without it (and for another handle or protocol)
  // HandleProtocol answers EFI_UNSUPPORTED.
  void set_loaded_image(EFI_HANDLE handle, uint64_t base, uint64_t size);
  bool has_loaded_image = false;
  EFI_HANDLE loaded_image_handle = nullptr;
  EFI_LOADED_IMAGE loaded_image{};

  // Maps simulated RAM from which AllocatePages hands out pages, lowest
  // first; without it every allocation fails.
  void offer_pages(uint64_t base, uint64_t size);
  // The same from memory that is mapped already (a simulated board's RAM).
  void lend_pages(uint64_t base, uint64_t size);
  struct Allocation {
    EFI_ALLOCATE_TYPE how;
    EFI_MEMORY_TYPE type;
    uint64_t pages;
    uint64_t limit;    // the address passed in (AllocateMaxAddress: the last byte allowed)
    uint64_t address;  // 0: refused
  };
  std::vector<Allocation> allocations;
  std::vector<std::pair<uint64_t, uint64_t>> frees;  // (address, pages)
  // Pages handed out and not freed.
  uint64_t pages_in_use() const;
  // As a firmware that allocates from the top: the highest free pages
  // first, and the map showing them as loader data while they are lent.
  bool top_down = false, map_shows_allocations = false;
  // The map GetMemoryMap reports: memory_map, and the lent pages if shown.
  std::vector<EFI_MEMORY_DESCRIPTOR> shown_map() const;

private:
  friend struct Boot_services_calls;
  EFI_SYSTEM_TABLE system_table{};
  SIMPLE_TEXT_OUTPUT_INTERFACE con_out{};
  SIMPLE_INPUT_INTERFACE con_in{};
  EFI_RUNTIME_SERVICES runtime{};
  EFI_BOOT_SERVICES boot{};
  std::vector<EFI_CONFIGURATION_TABLE> config;
  std::unique_ptr<Sim_ram> pool;  // offer_pages's own mapping
  uint64_t pool_base = 0, pool_size = 0;
  std::vector<bool> pool_used;  // one flag per page of the pool
};

// A fake firmware that the loader's UEFI support object reaches for the
// scope's lifetime, with pages to lend (64 KiB unless given) below 4 GiB and
// outside the tests' RAM.
struct Firmware_scope {
  static constexpr uint64_t pages_base = 0x30000000;
  explicit Firmware_scope(uint64_t bytes = 0x10000) {
    firmware.offer_pages(pages_base, bytes);
    efi_support.system_table = firmware.table();
  }
  ~Firmware_scope() { efi_support = Efi_support(); }
  Firmware firmware;
};

extern const EFI_GUID acpi_20_guid;
extern const EFI_GUID acpi_10_guid;
extern const EFI_GUID device_tree_guid;

}  // namespace Fake
