// What the loader keeps from the firmware, and the UEFI start-up step.
#pragma once

#include <stdint.h>

#include "uefi/efi.h"

struct Efi_support {
  EFI_HANDLE image;
  EFI_SYSTEM_TABLE *system_table;
  uint64_t rsdp;  // ACPI root system description pointer; 0: none

  // gnu-efi set-up, the banner, the UEFI console as current console, and
  // the ACPI root pointer.
  void start_up(EFI_HANDLE image, EFI_SYSTEM_TABLE *system_table);
};

extern Efi_support efi_support;
