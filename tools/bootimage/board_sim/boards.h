// The boards `bootimage boot` simulates: what the loader finds on each when
// U-Boot starts it (CPU, exception level, the VideoCore's answers, RAM, the
// firmware's UEFI memory map and stack pointer, where the image is loaded).
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace board_sim {

struct Memory_range {
  uint64_t base, size;
};

// One descriptor of the firmware's memory map (UEFI memory type, first
// byte, pages).
struct Map_entry {
  uint32_t type;
  uint64_t first, pages;
};

enum class Console_uart { Mini_uart, Pl011 };

struct Board {
  const char *name;
  const char *description;
  uint64_t midr;
  uint64_t current_el;                // CurrentEL as read (EL2: 0x8)
  uint64_t peripheral_base;           // MMIO of the SoC peripherals
  uint32_t revision;                  // the VideoCore's board revision; 0: no VideoCore
  uint32_t vc_ram_base, vc_ram_size;  // the ARM memory the VideoCore reports
  std::vector<Memory_range> ram;      // every byte of RAM the board has
  // The memory map as U-Boot leaves it for an image of image_pages pages:
  // the loader's code (type 1) ends at image_top, the free memory below it
  // shrinks by what the image takes.
  std::vector<Map_entry> firmware_map;
  uint64_t image_top;
  uint64_t stack_pointer;
  Console_uart uart;
  uint64_t uart_base;
  const char *firmware;  // where the map and stack pointer come from
  // A device tree the firmware hands over in its configuration table, put
  // at this address (inside a range of the map); 0: none.
  uint64_t device_tree = 0;
};

// The board's device tree: its RAM (the board's ranges) and one
// reservation; empty for a board without one.
std::vector<uint8_t> device_tree_of(const Board &board);

const std::vector<Board> &boards();
// The board of that name, or null.
const Board *find_board(const std::string &name);
constexpr const char *default_board = "raspi3b";

// The firmware map for an image of image_size bytes (as SizeOfImage says)
// and the image's base; false when the image does not fit where U-Boot
// puts it.
bool firmware_map_for(const Board &board, uint64_t image_size, std::vector<Map_entry> *map,
                      uint64_t *image_base);

}  // namespace board_sim
