// The board side of the decompression benchmark: a minimal UEFI program
// that runs the loader's decompress() (the same source, libraries and C
// names as the loader) over each record of its payload, written by
// loader_bench's decompression group, and copies the same output bytes with
// rt::memcpy from the payload's plain record of the kind into the same
// destination: both read bytes the firmware loaded with the program and
// write the same pages, as the loader unpacks or moves a module out of its
// image. It prints one line per compressed record with the median counter
// ticks of three runs of each, checks the unpacked bytes against the plain
// ones, and ends the emulator run with a semihosting exit.
#include <stdarg.h>
#include <stdint.h>

#include "decompress.h"
#include "lib/semihosting.h"
#include "panic.h"
#include "rt/format.h"
#include "rt/string.h"
#include "uefi/efi.h"

extern "C" __attribute__((visibility("hidden"))) const uint8_t decompress_rate_payload[];

namespace {

EFI_SYSTEM_TABLE *system_table;

void print(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void print(const char *fmt, ...) {
  char text[200];
  va_list args;
  va_start(args, fmt);
  int n = rt::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  CHAR16 wide[2 * sizeof text + 1];
  int w = 0;
  for (int i = 0; i < n && i < static_cast<int>(sizeof text) - 1; ++i) {
    if (text[i] == '\n')
      wide[w++] = '\r';
    wide[w++] = static_cast<unsigned char>(text[i]);
  }
  wide[w] = 0;
  system_table->ConOut->OutputString(system_table->ConOut, wide);
}

uint64_t ticks() {
  uint64_t v;
  asm volatile("isb; mrs %0, cntvct_el0" : "=r"(v)::"memory");
  return v;
}

uint64_t median3(uint64_t a, uint64_t b, uint64_t c) {
  return a > b ? (b > c ? b : (a > c ? c : a)) : (a > c ? a : (b > c ? c : b));
}

// The algorithm field: a Compression value, or this for a kind's plain bytes.
constexpr uint32_t plain_record = 0xff;

struct Record {
  char kind[16];
  char setting[16];
  uint32_t algorithm;
  uint32_t zero;
  uint64_t stored, plain;
};

}  // namespace

// What decompress() and the runtime's C names call on a fatal error.
void panic(const char *fmt, ...) {
  print("decompress-rate: fatal: %s\n", fmt);
  guest::semihosting_exit(1);
}
void assert_fail(const char *expr, const char *, unsigned, const char *) {
  print("decompress-rate: assertion failed: %s\n", expr);
  guest::semihosting_exit(1);
}

extern "C" EFI_STATUS efi_main(EFI_HANDLE, EFI_SYSTEM_TABLE *st) {
  system_table = st;
  uint64_t largest = 0;
  for (const uint8_t *p = decompress_rate_payload;;) {
    Record r;
    rt::memcpy(&r, p, sizeof r);
    if (r.plain == 0 && r.stored == 0)
      break;
    largest = r.plain > largest ? r.plain : largest;
    p += sizeof r + (r.stored + 15) / 16 * 16;
  }
  EFI_PHYSICAL_ADDRESS out = 0;
  uint64_t pages = (largest + 4095) / 4096;
  if (st->BootServices->AllocatePages(AllocateAnyPages, EfiLoaderData, pages, &out) !=
      EFI_SUCCESS) {
    print("decompress-rate: no memory\n");
    guest::semihosting_exit(1);
  }
  // The zstd decoder's context in firmware pages, as the loader has it.
  EFI_PHYSICAL_ADDRESS workspace = 0;
  if (st->BootServices->AllocatePages(AllocateAnyPages, EfiLoaderData,
                                      (zstd_workspace_size + 4095) / 4096,
                                      &workspace) != EFI_SUCCESS) {
    print("decompress-rate: no memory for the zstd decoder\n");
    guest::semihosting_exit(1);
  }
  set_zstd_workspace(reinterpret_cast<void *>(workspace));
  uint8_t *dst = reinterpret_cast<uint8_t *>(out);
  rt::memset(dst, 0, largest);  // touched before the first timing
  uint64_t frequency;
  asm volatile("mrs %0, cntfrq_el0" : "=r"(frequency));
  print("decompress-rate: started, counter %lu Hz\n", static_cast<unsigned long>(frequency));
  const uint8_t *plain = nullptr;  // the current kind's plain bytes
  for (const uint8_t *p = decompress_rate_payload;;) {
    Record r;
    rt::memcpy(&r, p, sizeof r);
    if (r.plain == 0 && r.stored == 0)
      break;
    const uint8_t *stored = p + sizeof r;
    p = stored + (r.stored + 15) / 16 * 16;
    if (r.algorithm == plain_record) {
      plain = stored;
      continue;
    }
    if (!plain) {
      print("decompress-rate: a compressed record before its plain bytes\n");
      guest::semihosting_exit(1);
    }
    uint64_t dec[3], cpy[3];
    Decompress_status status = Decompress_status::Ok;
    for (int i = 0; i < 3; ++i) {
      uint64_t t0 = ticks();
      Decompress_status s =
          decompress(static_cast<Compression>(r.algorithm), stored, r.stored, dst, r.plain);
      uint64_t t1 = ticks();
      if (s != Decompress_status::Ok)
        status = s;
      else if (rt::memcmp(dst, plain, r.plain) != 0)
        status = Decompress_status::Corrupt;
      uint64_t t2 = ticks();
      rt::memcpy(dst, plain, r.plain);
      uint64_t t3 = ticks();
      dec[i] = t1 - t0;
      cpy[i] = t3 - t2;
    }
    print("decompress-rate: %s|%s|%lu|%lu|%lu|%lu|%s\n", r.kind, r.setting,
          static_cast<unsigned long>(r.plain), static_cast<unsigned long>(r.stored),
          static_cast<unsigned long>(median3(dec[0], dec[1], dec[2])),
          static_cast<unsigned long>(median3(cpy[0], cpy[1], cpy[2])),
          decompress_status_text(status));
  }
  print("decompress-rate: done\n");
  guest::semihosting_exit(0);
}
