// A small reader of the flattened device tree the loader hands on as the
// module ".fdt": what the test kernel needs to know the board from it (its
// RAM, reserved memory and console UART). Big-endian cells, read byte by
// byte (the MMU may be off).
#pragma once
#include <stdint.h>

#include "board.h"

namespace kernel {

struct Fdt_board {
  bool valid = false;       // header sane, size as the module's
  uint32_t total_size = 0;  // from the header
  Ram_map ram;              // the memory nodes' reg entries
  Ram_map reserved;         // the /reserved-memory children's reg entries
  bool uart_found = false;  // /chosen stdout-path names a node with reg
  uint64_t uart_base = 0;
  uint32_t uart_clock = 0;  // the clock named "uartclk" (else the first)
  uint32_t uart_baud = 0;   // the options after ':'
  uint16_t uart_irq = 0;    // GIC SPI number + 32
};

// Reads the tree at blob, which the module entry says is size bytes long.
Fdt_board read_fdt(const uint8_t *blob, uint64_t size);

}  // namespace kernel
