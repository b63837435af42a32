// The root task of the test setup, linked position-independent at 0 so
// that the loader shifts it. The test kernel calls it with the address of
// the module information block (and the PL011 to print to, or 0); it
// reports where it runs, checks its bss, lists the modules and returns their
// number (-1 when its bss is not zero).

#include <stdint.h>

#include "le.h"
#include "mem.h"
#include "print.h"
#include "uart.h"

// Hidden: reached PC-relative, not through a GOT entry that would need a
// relocation.
#define IMAGE_SYMBOL extern "C" __attribute__((visibility("hidden"))) const uint8_t
IMAGE_SYMBOL __image_base[];
IMAGE_SYMBOL __bss_start[];
IMAGE_SYMBOL __bss_end[];
#undef IMAGE_SYMBOL

namespace {

// Some zero-initialised data of its own, beside the library's.
volatile uint64_t scratch[512];

}  // namespace

extern "C" long roottask_entry(uint64_t mbi, uint64_t pl011) {
  // Before anything writes to it: the loader must have zeroed all of it.
  const uint8_t *nonzero = guest::first_nonzero(__bss_start, __bss_end);

  guest::uart_start(pl011);
  // Linked at 0: the run-time address of the image start is the shift.
  guest::print("root task: running at %p, image shifted by %p\n",
               reinterpret_cast<void *>(&roottask_entry), static_cast<const void *>(__image_base));
  if (nonzero) {
    guest::print("root task: bss byte at %p is %x\n", static_cast<const void *>(nonzero), *nonzero);
    return -1;
  }
  scratch[0] = 1;  // a second call finds it

  auto block = reinterpret_cast<const uint8_t *>(mbi);
  uint32_t count = guest::load_u32(block, 24);
  const uint8_t *entries = reinterpret_cast<const uint8_t *>(guest::load_u64(block, 16));
  guest::print("root task: %u modules\n", count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t *e = entries + 32 * i;
    auto cmdline = reinterpret_cast<const char *>(guest::load_u64(e, 24));
    int n = 0;
    while (cmdline[n] && cmdline[n] != ' ')
      ++n;
    guest::print("root task:   %2u kind %lu %9lu bytes  %.*s\n", i, guest::load_u64(e, 0),
                 guest::load_u64(e, 16) - guest::load_u64(e, 8), n, cmdline);
  }
  return count;
}
