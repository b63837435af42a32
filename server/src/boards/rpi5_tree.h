// What the Cortex-A76 board takes from its device tree besides memory: the
// serial port /chosen names for the console, and how PSCI is called.
#pragma once

#include <stdint.h>

#include "dt.h"

// A PL011 the tree names as the console.
struct Tree_uart {
  uint64_t base;   // register base, a CPU physical address
  uint32_t clock;  // input clock in Hz; 0: not given
  uint32_t baud;   // from the options after ':'; 0: not given
  uint16_t irq;    // GIC interrupt id; 0: not given
};

// The UART /chosen's "stdout-path" names (an alias or a full path, options
// after ':'), when it is an enabled "arm,pl011" whose first reg entry
// translates to a CPU address. False otherwise; a path that names no node
// or a reg that does not translate is reported.
bool find_tree_uart(const Dt &dt, Tree_uart *uart);

enum class Psci_conduit { Smc, Hvc };

// The conduit /psci's "method" names; SMC when the tree does not say.
Psci_conduit psci_conduit(const Dt &dt);
