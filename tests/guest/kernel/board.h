// What the board itself says: the VideoCore mailbox's RAM range and board
// revision, and the CPU; on the Cortex-A76 board (no mailbox) its device
// tree, the loader's ".fdt" module. From these follow the RAM the loader
// must report and the UART it must describe.
#pragma once
#include <stdint.h>

namespace kernel {

struct Range {
  uint64_t first;
  uint64_t last;  // inclusive
};

struct Ram_map {
  static constexpr unsigned capacity = 8;
  Range range[capacity];
  unsigned count = 0;
};

struct Board {
  bool cortex_a72 = false;
  bool cortex_a76 = false;
  bool mailbox_ok = false;
  uint32_t ram_base = 0;
  uint32_t ram_size = 0;
  uint32_t revision = 0;
  unsigned revision_mb = 0;
  Ram_map physical;  // all RAM of the board

  uint64_t uart_base = 0;
  uint32_t uart_rate = 0;
  uint32_t uart_baud = 0;
  uint16_t uart_irq = 0;
  uint8_t uart_shift = 0;
};

// The CPU is a Cortex-A76 (part 0xd0b).
bool cpu_is_cortex_a76();

// Asks the mailbox and derives the board's RAM map. False when the mailbox
// did not answer.
bool query_board(Board &board);

// The RAM list as the loader's "-maxmem=" bound (in bytes; all ones for
// none) cuts the board's RAM.
Ram_map bounded_ram(const Ram_map &ram, uint64_t max_bytes);

// True when [addr, addr + size) lies inside one physical RAM range; a null
// address never does. Guards every pointer taken from the hand-off.
bool in_ram(const Board &board, uint64_t addr, uint64_t size);

}  // namespace kernel
