#include "uefi/efi_support.h"

#include "uefi/efi_console.h"
#include "uefi/output.h"

Efi_support efi_support;

namespace {

EFI_GUID acpi_20_table_guid = {0x8868e871, 0xe4f1, 0x11d3,
                               {0xbc, 0x22, 0x00, 0x80, 0xc7, 0x3c, 0x88, 0x81}};
EFI_GUID acpi_10_table_guid = {0xeb9d2d30, 0x2d88, 0x11d3,
                               {0x9a, 0x16, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0x4d}};

// gnu-efi's Print takes CHAR16 text; u"" literals are char16_t.
const CHAR16 *w(const char16_t *s) { return reinterpret_cast<const CHAR16 *>(s); }

}  // namespace

void Efi_support::start_up(EFI_HANDLE image_handle, EFI_SYSTEM_TABLE *table) {
  image = image_handle;
  system_table = table;
  InitializeLib(image_handle, table);
  Print(w(u"EFI Q9::Bootstrap\n\r"));
  rt::set_console(&efi_console);

  void *found = nullptr;
  if (LibGetSystemConfigurationTable(&acpi_20_table_guid, &found) == EFI_SUCCESS ||
      LibGetSystemConfigurationTable(&acpi_10_table_guid, &found) == EFI_SUCCESS) {
    rsdp = reinterpret_cast<uintptr_t>(found);
    return;
  }
  rsdp = 0;
  Print(w(u"No RSDP found in EFI system table\n\r"));
}
