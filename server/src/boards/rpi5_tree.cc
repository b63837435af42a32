#include "boards/rpi5_tree.h"

#include <libfdt.h>

#include "rt/string.h"

namespace {

// The clock input named "uartclk" (the PL011's baud clock), else the first:
// the clock-frequency of the node its specifier points at, or of the UART
// node itself.
uint32_t uart_clock(const Dt::Node_ref &uart) {
  int len = 0;
  auto *own =
      static_cast<const fdt32_t *>(fdt_getprop(uart.blob, uart.offset, "clock-frequency", &len));
  if (own && len == 4)
    return fdt32_ld(own);

  int count = 0;
  const uint32_t *clocks = uart.cells_prop("clocks", &count);
  if (!clocks || count <= 0)
    return 0;
  int wanted = fdt_stringlist_search(uart.blob, uart.offset, "clock-names", "uartclk");
  if (wanted < 0)
    wanted = 0;
  // Each specifier is a phandle and the #clock-cells of the node it names.
  for (int at = 0, index = 0; at < count; ++index) {
    uint32_t phandle = static_cast<uint32_t>(Dt::cells_value(clocks + at, 1));
    int clock = fdt_node_offset_by_phandle(uart.blob, phandle);
    if (clock < 0)
      return 0;
    int cells_len = 0;
    auto *cells =
        static_cast<const fdt32_t *>(fdt_getprop(uart.blob, clock, "#clock-cells", &cells_len));
    uint32_t extra = cells && cells_len == 4 ? fdt32_ld(cells) : 0;
    if (index == wanted) {
      auto *freq =
          static_cast<const fdt32_t *>(fdt_getprop(uart.blob, clock, "clock-frequency", &len));
      return freq && len == 4 ? fdt32_ld(freq) : 0;
    }
    if (extra > static_cast<uint32_t>(count))
      return 0;
    at += 1 + static_cast<int>(extra);
  }
  return 0;
}

// A GIC interrupt specifier (type, number, flags) as an interrupt id.
uint16_t uart_irq(const Dt::Node_ref &uart) {
  int count = 0;
  const uint32_t *cells = uart.cells_prop("interrupts", &count);
  if (!cells || count != 3)
    return 0;
  uint64_t type = Dt::cells_value(cells, 1);
  uint64_t number = Dt::cells_value(cells + 1, 1);
  if (type == 0 && number < 988)
    return static_cast<uint16_t>(number + 32);  // shared peripheral interrupt
  if (type == 1 && number < 16)
    return static_cast<uint16_t>(number + 16);  // private peripheral interrupt
  return 0;
}

// Leading decimal digits of the options ("115200n8"); 0 without any.
uint32_t options_baud(const char *options) {
  uint32_t baud = 0;
  for (; *options >= '0' && *options <= '9'; ++options) {
    baud = baud * 10 + static_cast<uint32_t>(*options - '0');
    if (baud > 100000000)
      return 0;
  }
  return baud;
}

}  // namespace

bool find_tree_uart(const Dt &dt, Tree_uart *uart) {
  Dt::Node_ref chosen = dt.find_path("/chosen");
  if (chosen.offset < 0)
    return false;
  const char *path = chosen.string_prop("stdout-path");
  if (!path)
    return false;
  const char *colon = rt::strchr(path, ':');
  int length = static_cast<int>(colon ? colon - path : rt::strlen(path));
  Dt::Node_ref node{dt.fdt, fdt_path_offset_namelen(dt.fdt, path, length)};
  if (node.offset < 0) {
    chosen.report("stdout-path '%s' names no node.\n", path);
    return false;
  }
  if (!node.list_has("compatible", "arm,pl011") || !node.enabled())
    return false;

  int parent = fdt_parent_offset(dt.fdt, node.offset);
  Dt::Array_prop<2> reg;
  uint64_t base = 0, size = 0;
  if (!node.reg_view(parent, &reg) || !node.reg_entry(parent, reg, 0, &base, &size)) {
    node.report("No usable reg for the console UART.\n");
    return false;
  }
  *uart = Tree_uart{base, uart_clock(node), colon ? options_baud(colon + 1) : 0, uart_irq(node)};
  return true;
}

Psci_conduit psci_conduit(const Dt &dt) {
  Dt::Node_ref psci = dt.find_path("/psci");
  if (psci.offset < 0)
    return Psci_conduit::Smc;
  const char *method = psci.string_prop("method");
  return method && rt::strcmp(method, "hvc") == 0 ? Psci_conduit::Hvc : Psci_conduit::Smc;
}
