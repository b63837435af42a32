#include "uart.h"

#include "mmio.h"
#include "sysreg.h"

namespace guest {
namespace {

uint64_t base = mini_uart_bcm2837;
bool pl011;

constexpr unsigned reg_shift = 2;
constexpr unsigned reg_thr = 0;
constexpr unsigned reg_lsr = 5;
constexpr uint32_t lsr_thr_empty = 0x20;
constexpr unsigned pl011_dr = 0x00;
constexpr unsigned pl011_fr = 0x18;
constexpr uint32_t fr_tx_full = 0x20;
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
  if (pl011) {
    for (unsigned i = 0; i < ready_polls; ++i)
      if (!(mmio_read32(base + pl011_fr) & fr_tx_full))
        break;
    mmio_write32(base + pl011_dr, static_cast<uint8_t>(c));
    return;
  }
  for (unsigned i = 0; i < ready_polls; ++i)
    if (mmio_read32(base + (reg_lsr << reg_shift)) & lsr_thr_empty)
      break;
  mmio_write32(base + (reg_thr << reg_shift), static_cast<uint8_t>(c));
}

}  // namespace guest
