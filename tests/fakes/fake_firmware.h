// A fake UEFI system table and the host stand-ins for the gnu-efi library
// functions the loader calls (InitializeLib, Print,
// LibGetSystemConfigurationTable). ConOut records every OutputString call;
// ConIn hands out scripted keys and then EFI_NOT_READY; ResetSystem records
// the reset and throws Fake::Firmware_reset.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "uefi/efi.h"

namespace Fake {

struct Firmware_reset {
  EFI_RESET_TYPE type;
};

class Firmware {
public:
  Firmware();   // becomes the active fake firmware
  ~Firmware();
  Firmware(const Firmware &) = delete;

  static Firmware *active();

  EFI_SYSTEM_TABLE *table() { return &system_table; }

  // Configuration table entries offered to LibGetSystemConfigurationTable.
  void add_config_table(const EFI_GUID &guid, void *table);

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

private:
  EFI_SYSTEM_TABLE system_table{};
  SIMPLE_TEXT_OUTPUT_INTERFACE con_out{};
  SIMPLE_INPUT_INTERFACE con_in{};
  EFI_RUNTIME_SERVICES runtime{};
  std::vector<EFI_CONFIGURATION_TABLE> config;
};

extern const EFI_GUID acpi_20_guid;
extern const EFI_GUID acpi_10_guid;

}  // namespace Fake
