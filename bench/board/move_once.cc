// A minimal UEFI program for the board benchmark: it moves its payload (as
// many bytes as a boot image carries in modules) once, with the loader's own
// memmove, prints one line and ends the emulator run with a semihosting
// exit. Nothing else: no relocation of its own data, no console switch.
#include <stdint.h>

#include "lib/semihosting.h"
#include "rt/string.h"
#include "uefi/efi.h"

extern "C" __attribute__((visibility("hidden"))) const uint8_t move_once_payload[];
extern "C" __attribute__((visibility("hidden"))) const uint8_t move_once_payload_end[];

namespace {

void print(EFI_SYSTEM_TABLE *st, const char16_t *text) {
  st->ConOut->OutputString(st->ConOut, reinterpret_cast<CHAR16 *>(const_cast<char16_t *>(text)));
}

}  // namespace

extern "C" EFI_STATUS efi_main(EFI_HANDLE, EFI_SYSTEM_TABLE *st) {
  const uint64_t size = static_cast<uint64_t>(move_once_payload_end - move_once_payload);
  EFI_PHYSICAL_ADDRESS target = 0;
  if (st->BootServices->AllocatePages(AllocateAnyPages, EfiLoaderData, (size + 4095) / 4096,
                                      &target) != EFI_SUCCESS) {
    print(st, u"move-once: no memory\r\n");
    guest::semihosting_exit(1);
  }
  print(st, u"move-once: started\r\n");
  rt::memmove(reinterpret_cast<void *>(target), move_once_payload, size);
  print(st, u"move-once: done\r\n");
  guest::semihosting_exit(0);
}
