// The UEFI entry: gnu-efi's start-up code has relocated the image and calls
// efi_main with the firmware's image handle and system table.
#include "hw/image.h"
#include "rt/constructors.h"
#include "uefi/efi.h"
#include "uefi/efi_support.h"
#include "uefi/output.h"

extern "C" EFI_STATUS efi_main(EFI_HANDLE image, EFI_SYSTEM_TABLE *system_table) {
  for (unsigned i = 0; i < Image::constructor_table_count; ++i) {
    Image::Constructor_table table = Image::constructor_table(i);
    rt::run_constructors(table.begin, table.end);
  }
  efi_support.start_up(image, system_table);

  rt::printf("Loader console ready\n");
  rt::fflush_stdout();

  // Until the boot sequence is wired in, the run ends here.
  system_table->RuntimeServices->ResetSystem(EfiResetShutdown, EFI_SUCCESS, 0, nullptr);
  return EFI_SUCCESS;
}
