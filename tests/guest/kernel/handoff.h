// What the test kernel gathers before it judges the hand-off, and the check
// groups that judge it.
#pragma once
#include <stdint.h>

#include "board.h"
#include "cmdline.h"
#include "descriptors.h"
#include "fdt.h"
#include "mbi.h"

namespace kernel {

struct Handoff {
  const uint8_t *kip = nullptr;
  const uint8_t *options = nullptr;
  Board board;
  bool board_ok = false;
  Ram_map expected_ram;  // what the RAM descriptors must say
  Descriptors descriptors;
  // The module information block, when its header and entries are sane.
  const uint8_t *mbi = nullptr;
  const char *cmdline = "";  // the kernel's command line
  Test_words words;
  // The Cortex-A76 board's tree, the module ".fdt".
  const uint8_t *fdt = nullptr;
  uint64_t fdt_size = 0;
  Fdt_board tree;
};

// Kernel image symbols (linker script and kip.S).
#define KERNEL_SYMBOL extern "C" __attribute__((visibility("hidden"))) const uint8_t
KERNEL_SYMBOL kip_page[];
KERNEL_SYMBOL kernel_options_page[];
KERNEL_SYMBOL __kernel_start[];
KERNEL_SYMBOL __kernel_end[];
#undef KERNEL_SYMBOL

void check_entry_state();
void check_kip_kept(const Handoff &h);
void find_mbi(Handoff &h);
void check_options(const Handoff &h);
void check_kip_filled(const Handoff &h);
void check_memory(const Handoff &h);
void check_modules(const Handoff &h);
void check_programs(const Handoff &h);
// The Cortex-A76 board: the RAM descriptors stand in for the board's RAM
// until the tree is found; then the tree tells the board.
void assume_descriptor_ram(Handoff &h);
bool learn_board_from_tree(Handoff &h);
void check_tree_reserved(const Handoff &h);

}  // namespace kernel
