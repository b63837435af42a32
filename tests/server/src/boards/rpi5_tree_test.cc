// What the Cortex-A76 board reads from its tree besides memory: the console
// UART /chosen names and the PSCI conduit. Each case edits one property of a
// board tree and looks at what the loader makes of it.
#include "boards/rpi5_tree.h"

#include <gtest/gtest.h>
#include <libfdt.h>

#include <string>
#include <vector>

#include "fakes/dt_fixture.h"
#include "fakes/recording_console.h"

namespace {

// The board tree with room for edits; set() changes or (with null)
// removes a property of one node.
struct Board_tree {
  explicit Board_tree(const char *fixture = "server/src/boards/rpi5_uart") {
    std::vector<uint8_t> blob = Fake::read_dt_fixture(fixture);
    EXPECT_FALSE(blob.empty());
    bytes.resize(blob.size() + 1024);
    EXPECT_EQ(fdt_open_into(blob.data(), bytes.data(), static_cast<int>(bytes.size())), 0);
  }
  void set(const char *path, const char *property, const char *value) {
    int node = fdt_path_offset(bytes.data(), path);
    ASSERT_GE(node, 0) << path;
    if (value)
      ASSERT_EQ(fdt_setprop_string(bytes.data(), node, property, value), 0);
    else
      ASSERT_EQ(fdt_delprop(bytes.data(), node, property), 0);
  }
  Dt attached() {
    Dt dt;
    dt.attach(bytes.data());
    EXPECT_NE(dt.fdt, nullptr);
    return dt;
  }
  std::vector<uint8_t> bytes;
};

TEST(Rpi5_tree, ConsoleUartFromStdoutPath) {
  struct Case {
    const char *stdout_path;  // null: no stdout-path
    bool found;
    uint64_t base;
    uint32_t clock, baud;
    uint16_t irq;
    const char *message;
  };
  // clang-format off
  const Case cases[] = {
      // An alias with options: reg through the bus's ranges, the clock named
      // "uartclk" (the second), the baud of the options, SPI 121.
      {"serial0:115200n8", true, 0x107d050000, 48000000, 115200, 153, ""},
      {"serial0", true, 0x107d050000, 48000000, 0, 153, ""},
      {"/soc/serial@7d050000", true, 0x107d050000, 48000000, 0, 153, ""},
      {"/soc/serial@7d050000:9600", true, 0x107d050000, 48000000, 9600, 153, ""},
      // At the root, "uartclk" first: 24 MHz, SPI 1.
      {"serial1:115200n8", true, 0x9000000, 24000000, 115200, 33, ""},
      {"/pl011@9000000:38400n8", true, 0x9000000, 24000000, 38400, 33, ""},
      {"/pl011@9000000:n8", true, 0x9000000, 24000000, 0, 33, ""},
      // Not a PL011, a disabled one, one that does not translate.
      {"/soc/serial@7d060000", false, 0, 0, 0, 0, ""},
      {"/soc/serial@7d070000:115200", false, 0, 0, 0, 0, ""},
      {"/nobus/serial@1000", false, 0, 0, 0, 0,
       "DT[serial@1000]: No usable reg for the console UART.\n"},
      {"serial7:115200", false, 0, 0, 0, 0,
       "DT[chosen]: stdout-path 'serial7:115200' names no node.\n"},
      {"/soc/serial@7d0f0000", false, 0, 0, 0, 0,
       "DT[chosen]: stdout-path '/soc/serial@7d0f0000' names no node.\n"},
      {nullptr, false, 0, 0, 0, 0, ""},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.stdout_path ? c.stdout_path : "(none)");
    Board_tree tree;
    tree.set("/chosen", "stdout-path", c.stdout_path);
    Dt dt = tree.attached();
    Fake::Console_capture capture;
    Tree_uart uart{1, 1, 1, 1};
    ASSERT_EQ(find_tree_uart(dt, &uart), c.found);
    EXPECT_EQ(capture.lines(), c.message);
    if (!c.found)
      continue;
    EXPECT_EQ(uart.base, c.base);
    EXPECT_EQ(uart.clock, c.clock);
    EXPECT_EQ(uart.baud, c.baud);
    EXPECT_EQ(uart.irq, c.irq);
  }
}

// A clock given on the UART node itself wins over its clock inputs; a
// phandle that names no node gives no clock.
TEST(Rpi5_tree, ConsoleUartClockSources) {
  struct Case {
    const char *property;
    uint32_t value;
    uint32_t clock;
  };
  const Case cases[] = {
      {"clock-frequency", 3000000, 3000000},
      {"clocks", 0x7777, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.property);
    Board_tree tree;
    tree.set("/chosen", "stdout-path", "/pl011@9000000");
    int node = fdt_path_offset(tree.bytes.data(), "/pl011@9000000");
    ASSERT_EQ(fdt_setprop_u32(tree.bytes.data(), node, c.property, c.value), 0);
    Tree_uart uart{};
    ASSERT_TRUE(find_tree_uart(tree.attached(), &uart));
    EXPECT_EQ(uart.clock, c.clock);
    EXPECT_EQ(uart.base, 0x9000000u);
  }
}

TEST(Rpi5_tree, PsciConduitFromMethod) {
  struct Case {
    const char *method;  // null: no method property
    Psci_conduit conduit;
  };
  const Case cases[] = {
      {"hvc", Psci_conduit::Hvc},
      {"smc", Psci_conduit::Smc},
      {nullptr, Psci_conduit::Smc},
      {"HVC", Psci_conduit::Smc},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.method ? c.method : "(none)");
    Board_tree tree;
    tree.set("/psci", "method", c.method);
    EXPECT_EQ(psci_conduit(tree.attached()), c.conduit);
  }
  // No /psci node, or no tree at all.
  Board_tree without;
  EXPECT_EQ(psci_conduit(without.attached()), Psci_conduit::Hvc);
  ASSERT_EQ(fdt_del_node(without.bytes.data(), fdt_path_offset(without.bytes.data(), "/psci")), 0);
  EXPECT_EQ(psci_conduit(without.attached()), Psci_conduit::Smc);
  EXPECT_EQ(psci_conduit(Dt()), Psci_conduit::Smc);
}

}  // namespace
