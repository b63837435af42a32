// A minimal UEFI program for the board benchmark: it moves its payload (as
// many bytes as a boot image carries in modules) once, with the loader's own
// memmove, prints one line, then times the loader's cache maintenance before
// a kernel entry over the moved bytes with the generic timer, prints that,
// and ends the emulator run with a semihosting exit. Nothing else: no
// relocation of its own data, no console switch.
#include <stdint.h>

#include "ARCH-arm64/kernel_entry_caches.h"
#include "lib/semihosting.h"
#include "lib/sysreg.h"
#include "rt/string.h"
#include "uefi/efi.h"
#include "written_ranges.h"

extern "C" __attribute__((visibility("hidden"))) const uint8_t move_once_payload[];
extern "C" __attribute__((visibility("hidden"))) const uint8_t move_once_payload_end[];

namespace {

void print(EFI_SYSTEM_TABLE *st, const char16_t *text) {
  st->ConOut->OutputString(st->ConOut, reinterpret_cast<CHAR16 *>(const_cast<char16_t *>(text)));
}

void print_number(EFI_SYSTEM_TABLE *st, uint64_t v) {
  char16_t digits[24];
  unsigned i = sizeof digits / sizeof digits[0] - 1;
  digits[i] = 0;
  do {
    digits[--i] = static_cast<char16_t>(u'0' + v % 10);
    v /= 10;
  } while (v);
  print(st, digits + i);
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

  Written_ranges written;
  written.note(target, size);
  asm volatile("isb" ::: "memory");
  const uint64_t t0 = GUEST_READ_SYSREG(cntvct_el0);
  prepare_caches_for_kernel(written);
  const uint64_t ticks = GUEST_READ_SYSREG(cntvct_el0) - t0;
  const uint64_t hz = GUEST_READ_SYSREG(cntfrq_el0);
  print(st, u"move-once: cache maintenance over ");
  print_number(st, size);
  print(st, u" bytes: ");
  print_number(st, hz ? ticks * 1000000 / hz : 0);
  print(st, u" us (");
  print_number(st, ticks);
  print(st, u" ticks)\r\n");
  guest::semihosting_exit(0);
}
