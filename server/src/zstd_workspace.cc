/*
 * Gives the zstd decoder its workspace from firmware pages at any address; a repeated call changes
 * nothing.
 */
#include "zstd_workspace.h"

#include <stdint.h>

#include "address.h"
#include "decompress.h"
#include "page.h"
#include "panic.h"
#include "uefi/efi_support.h"

void take_zstd_workspace() {
  if (has_zstd_workspace())
    return;
  // Rounds up, so one byte beyond a full page takes another page.
  uint64_t pages = (zstd_workspace_size + Page::size - 1) / Page::size;
  uint64_t at = efi_support.allocate_pages(pages, ~0ULL);
  if (!at)
    panic("No memory for the zstd decoder: the firmware has no %lu free pages",
          static_cast<unsigned long>(pages));
  set_zstd_workspace(to_pointer<void>(at));
}
