// The UEFI entry: gnu-efi's start-up code has relocated the image and calls
// efi_main with the firmware's image handle and system table.
#include "ARCH-arm64/platform.h"
#include "boot_modules/header.h"
#include "hw/image.h"
#include "measured_boot.h"
#include "rt/constructors.h"
#include "startup.h"
#include "uefi/efi.h"
#include "uefi/efi_support.h"
#include "uefi/firmware_map_print.h"

extern "C" EFI_STATUS efi_main(EFI_HANDLE image, EFI_SYSTEM_TABLE *system_table) {
  for (unsigned i = 0; i < Image::constructor_table_count; ++i) {
    Image::Constructor_table table = Image::constructor_table(i);
    rt::run_constructors(table.begin, table.end);
  }
  efi_support.start_up(image, system_table);
  print_firmware_map();
  // Before the platform: a board that stops at its start (another board's
  // CPU, as on an emulator's generic machine) has still measured the image.
  measure_boot_image();
  select_platform();
  init_modules_infos();
  startup(loader_command_line());
  return EFI_SUCCESS;
}
