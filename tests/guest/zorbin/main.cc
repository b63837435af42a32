// The root pager of the test setup: the test kernel calls it with the
// address of the kernel info page (and the PL011 to print to, or 0). It
// reports where it runs, checks that the loader zero-filled its bss and
// copied its data, and returns the number of problems found.

#include <stdint.h>

#include "mem.h"
#include "print.h"
#include "sysreg.h"
#include "uart.h"

namespace {

constexpr unsigned words = 64;

uint32_t initialised[words] = {
#define W(i) 0x9E3779B9u * (i + 1)
    W(0),  W(1),  W(2),  W(3),  W(4),  W(5),  W(6),  W(7),  W(8),  W(9),  W(10), W(11), W(12),
    W(13), W(14), W(15), W(16), W(17), W(18), W(19), W(20), W(21), W(22), W(23), W(24), W(25),
    W(26), W(27), W(28), W(29), W(30), W(31), W(32), W(33), W(34), W(35), W(36), W(37), W(38),
    W(39), W(40), W(41), W(42), W(43), W(44), W(45), W(46), W(47), W(48), W(49), W(50), W(51),
    W(52), W(53), W(54), W(55), W(56), W(57), W(58), W(59), W(60), W(61), W(62), W(63),
#undef W
};

// Some zero-initialised data of its own, beside the library's.
volatile uint8_t scratch[12288];

}  // namespace

extern "C" __attribute__((visibility("hidden"))) const uint8_t __bss_start[], __bss_end[];

extern "C" long zorbin_entry(uint64_t kip, uint64_t pl011) {
  // Before anything writes to it: the loader must have zeroed all of it.
  const uint8_t *nonzero = guest::first_nonzero(__bss_start, __bss_end);

  guest::uart_start(pl011);
  guest::print("root pager: running at %p, EL%u, kernel info page at %lx\n",
               reinterpret_cast<void *>(&zorbin_entry), guest::current_el(), kip);
  long problems = 0;
  for (unsigned i = 0; i < words; ++i)
    if (initialised[i] != 0x9E3779B9u * (i + 1)) {
      guest::print("root pager: data word %u is %x\n", i, initialised[i]);
      ++problems;
      break;
    }
  if (nonzero) {
    guest::print("root pager: bss byte at %p is %x\n", static_cast<const void *>(nonzero),
                 *nonzero);
    ++problems;
  }
  guest::print("root pager: data and bss %s\n", problems ? "WRONG" : "as linked");
  // A second call would find the marks.
  initialised[0] = 0;
  scratch[0] = 1;
  return problems;
}
