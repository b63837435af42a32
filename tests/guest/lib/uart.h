// Output through the SoC's mini UART (16550-compatible, register shift 2),
// the serial console that U-Boot and the loader use on these boards, or
// through a PL011 (the Cortex-A76 board's console).
#pragma once
#include <stdint.h>

namespace guest {

constexpr uint64_t mini_uart_bcm2837 = 0x3F215040;
constexpr uint64_t mini_uart_bcm2711 = 0xFE215040;

// Picks the mini UART of the SoC that goes with the CPU (Cortex-A72:
// BCM2711, otherwise BCM2837).
void uart_select_for_cpu();
uint64_t uart_base();
// Writes to the PL011 at base from now on.
void uart_use_pl011(uint64_t base);
// The PL011 at pl011 when it is not 0, else the CPU's mini UART: how the
// programs the test kernel calls pick their console.
void uart_start(uint64_t pl011);

void uart_putc(char c);

}  // namespace guest
