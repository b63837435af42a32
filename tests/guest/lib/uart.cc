#include "uart.h"

#include "mmio.h"
#include "sysreg.h"

namespace guest {
namespace {

// How a UART takes a character: its status register shows the ready bit
// (set or clear), then the data register takes the byte.
struct Transmitter {
  unsigned data, status;  // register offsets
  uint32_t ready_bit;
  bool ready_when_set;
};
// The mini UART: THR and LSR (registers 0 and 5, shift 2), THR empty set.
constexpr Transmitter mini_uart{0 << 2, 5 << 2, 0x20, true};
// The PL011: DR and FR, transmit FIFO full clear.
constexpr Transmitter pl011_uart{0x00, 0x18, 0x20, false};

uint64_t base = mini_uart_bcm2837;
bool pl011;

// A UART that never gets ready must not hang the run: give up on the
// character after this many status reads.
constexpr unsigned ready_polls = 1000000;

}  // namespace

void uart_select_for_cpu() {
  base = (read_midr() & midr_part_mask) == midr_cortex_a72 ? mini_uart_bcm2711 : mini_uart_bcm2837;
}

uint64_t uart_base() { return base; }

void uart_use_pl011(uint64_t pl011_base) {
  base = pl011_base;
  pl011 = true;
}

void uart_start(uint64_t pl011_base) {
  if (pl011_base)
    uart_use_pl011(pl011_base);
  else
    uart_select_for_cpu();
}

void uart_putc(char c) {
  const Transmitter &t = pl011 ? pl011_uart : mini_uart;
  for (unsigned i = 0; i < ready_polls; ++i)
    if (((mmio_read32(base + t.status) & t.ready_bit) != 0) == t.ready_when_set)
      break;
  mmio_write32(base + t.data, static_cast<uint8_t>(c));
}

}  // namespace guest
