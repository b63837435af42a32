/*
 * Finds the device tree by its GUID and returns its address.
 */
#include "uefi/device_tree_table.h"

#include "address.h"
#include "uefi/efi.h"
#include "uefi/efi_support.h"

namespace {

EFI_GUID device_tree_guid = {
    0xb1b621d5, 0xf19c, 0x41a5, {0x83, 0x0b, 0xd9, 0x15, 0x2c, 0x69, 0xaa, 0xe0}};

}  // namespace

uint64_t uefi_device_tree_address() {
  // The gnu-efi lookup below searches the system table that InitializeLib stored.
  if (!efi_support.system_table)
    return 0;
  void *found = nullptr;
  if (LibGetSystemConfigurationTable(&device_tree_guid, &found) != EFI_SUCCESS)
    return 0;
  return to_address(found);
}
