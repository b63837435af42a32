/*
 * Asks the firmware for exactly the pages that cover a byte range.
 */
#include "uefi/code_pages.h"

#include "uefi/efi.h"
#include "uefi/efi_support.h"

bool claim_code_pages(uint64_t first, uint64_t last) {
  EFI_BOOT_SERVICES *bs =
      efi_support.system_table ? efi_support.system_table->BootServices : nullptr;
  if (!bs || !bs->AllocatePages || last < first)
    return false;
  EFI_PHYSICAL_ADDRESS address = first & ~0xfffULL;
  // Bytes 0x1ff8 to 0x2001 give address 0x1000 and 2 pages.
  UINTN pages = ((last | 0xfff) - address + 1) / 0x1000;
  return bs->AllocatePages(AllocateAddress, EfiLoaderCode, pages, &address) == EFI_SUCCESS;
}
