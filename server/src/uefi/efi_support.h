// What the loader keeps from the firmware, the UEFI start-up step, the few
// boot services the loader asks for (the memory map and pages) and the
// runtime service it needs (the reset).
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

  // Calls visit with the first and last byte of every range of the
  // firmware's memory map that is in use (any type but conventional
  // memory), in the map's order. False when the firmware gives no map; the
  // map is read into pages the firmware lends for it.
  using Range_visitor = void (*)(void *context, uint64_t first, uint64_t last);
  bool for_each_used_range(Range_visitor visit, void *context);

  // The loaded image protocol of the loader's own image handle: where the
  // firmware loaded the image and how many bytes. False when the firmware
  // has no such protocol for the handle.
  bool loaded_image(uint64_t *base, uint64_t *size);

  // Calls visit with the first and last byte of every range of the
  // firmware's memory map that is memory, in use or free (any type but
  // memory-mapped I/O), in the map's order. False when the firmware gives
  // no map.
  bool for_each_memory_range(Range_visitor visit, void *context);

  // count pages of firmware memory that end at or below last_byte, or 0
  // when the firmware has none; free_pages gives them back.
  uint64_t allocate_pages(uint64_t count, uint64_t last_byte);
  void free_pages(uint64_t address, uint64_t count);

  // Asks the firmware for a cold reset; returns only when there is no
  // firmware to ask (or it does not reset).
  void reset_cold();
};

extern Efi_support efi_support;
