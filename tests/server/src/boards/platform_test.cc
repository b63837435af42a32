// The two Raspberry Pi platforms on a fake machine: probes, initialisation,
// the RAM map from the VideoCore or the device tree, resets.
#include <gtest/gtest.h>
#include <libfdt.h>

#include <vector>

#include "address.h"
#include "boards/platform_rpi.h"
#include "boards/platform_rpi5.h"
#include "boot_modules/mbi.h"
#include "fakes/dt_fixture.h"
#include "fakes/fake_firmware.h"
#include "fakes/fake_machine.h"
#include "fakes/fake_pl011.h"
#include "fakes/fake_uart_16550.h"
#include "fakes/fake_videocore.h"
#include "fakes/loader_state.h"
#include "fakes/recording_console.h"
#include "fakes/sim_ram.h"
#include "fakes/test_platform.h"
#include "kip.h"
#include "region.h"
#include "reset.h"
#include "uefi/efi_support.h"
#include "uefi/output.h"

namespace {

using Machine::Sysreg;

// Bits 15:4 of MIDR are the part number (0xd03, 0xd08, 0xd0b, 0xd07 here), the top byte is the
// implementer, 0x41 for Arm. Variant and revision lie in bits 23:20 and 3:0.
constexpr uint64_t midr_a53 = 0x410fd034, midr_a72 = 0x410fd083, midr_a76 = 0x414fd0b1,
                   midr_a57 = 0x411fd070;

// A fresh loader (the fake machine, empty lists, the kernel UART globals)
// before and after, and the console restored afterwards.
class Platform_test : public ::testing::Test {
protected:
  // Must run before probe() or init(), whose results depend on this register.
  void cpu(uint64_t midr) { Fake::Machine::get().set_sysreg(Sysreg::Midr_el1, midr); }

  Fake::Loader_state_reset loader_state;
  Fake::Console_restore console_restore;
  // Initialised from console_restore, so it has to be declared after it. Tests that make a local
  // fake UART the console switch back to this one before that UART goes away.
  Console *const previous_console = console_restore.previous;
};

// Where the tests hand a device tree over, as a boot environment does: the
// fixture copied into simulated RAM at tree_at, its address in boot_args[0];
// its size in *size when asked.
constexpr uint64_t tree_at = 0x30000000;
constexpr uint64_t tree_room = 0x10000;

void hand_over_tree(Fake::Sim_ram &ram, const char *fixture, uint64_t *size = nullptr) {
  std::vector<uint8_t> blob = Fake::read_dt_fixture(fixture);
  ASSERT_FALSE(blob.empty()) << fixture;
  ASSERT_LE(blob.size(), tree_room) << fixture;
  memcpy(ram.ptr(tree_at), blob.data(), blob.size());
  boot_args[0] = tree_at;
  if (size)
    *size = blob.size();
}

// The tree handed over as above, found by the board when it adds its
// modules.
void give_tree(Platform_rpi5 &rpi5, Fake::Sim_ram &ram, const char *fixture) {
  hand_over_tree(ram, fixture);
  Contributed_module_list list;
  rpi5.add_contributed_modules(list);
  ASSERT_NE(rpi5.dt.fdt, nullptr);
}

// Flattens a list into one string in list order, so that a single comparison checks count, order,
// bounds, names and types. Ends are inclusive: the first 4 KiB page prints as "0-fff". A region
// without a name prints "-".
std::string regions_text(Region_list &list) {
  std::string out;
  char buf[160];
  for (Region &r : list) {
    snprintf(buf, sizeof buf, "%llx-%llx %s %d/%d;", r.begin(), r.end(), r.name ? r.name : "-",
             int(r.type), int(r.sub_type));
    out += buf;
  }
  return out;
}

TEST_F(Platform_test, ProbesAreComplementaryByMidr) {
  struct Case {
    // 0x410fd0b0 is another revision of the A76 and still counts as one, while 0x420fd0b0 has the
    // same part number from a different implementer and does not. The A57 falls to Platform_rpi,
    // whose init then refuses it.
    uint64_t midr;
    bool rpi5;
  } cases[] = {{midr_a53, false},  {midr_a72, false}, {midr_a76, true},
               {0x410fd0b0, true}, {midr_a57, false}, {0x420fd0b0, false}};
  for (auto c : cases) {
    Platform_rpi rpi;
    Platform_rpi5 rpi5;
    cpu(c.midr);
    EXPECT_EQ(rpi5.probe(), c.rpi5) << std::hex << c.midr;
    EXPECT_EQ(rpi.probe(), !c.rpi5) << std::hex << c.midr;
  }
}

TEST_F(Platform_test, TableProbesTheA76BoardFirst) {
  cpu(midr_a76);
  ASSERT_EQ(platform_table_size, 2u);
  EXPECT_EQ(platform_table[0], static_cast<Platform_arm *>(&platform_rpi5));
  EXPECT_EQ(platform_table[1], static_cast<Platform_arm *>(&platform_rpi));
  // The platform is its own module provider. The cast converts to that base, whose address may
  // differ from that of the whole object.
  EXPECT_EQ(platform_rpi5.modules(), static_cast<Module_provider *>(&platform_rpi5));
  EXPECT_EQ(platform_rpi5.kernel_type, EL_Support::Unknown);
}

struct Board_case {
  uint64_t midr;
  uint64_t peripheral_base, uart_base;
  uint32_t base_rate;
  uint16_t irq;
  // base_rate / 115200 rounded down: 31250000 gives 271, and 62500000 gives 542 from 542.5.
  uint16_t divisor;
};

TEST_F(Platform_test, RpiInitDescribesTheMiniUartAndMakesItTheConsole) {
  const Board_case cases[] = {
      {midr_a53, 0x3f000000, 0x3f215040, 31250000, 29, 271},
      {midr_a72, 0xfe000000, 0xfe215040, 62500000, 125, 542},
  };
  for (const auto &c : cases) {
    Fake::reset_loader_state();
    // A bit set beforehand shows that init adds its flags instead of assigning them: 0x4 |
    // 0x700000 = 0x700004.
    kernel_uart_flags = 0x4;
    cpu(c.midr);
    Fake::Uart_16550 mini_uart(2);
    // Attached before init, which programs the UART's registers at this address.
    mini_uart.attach(c.uart_base);
    Platform_rpi rpi;
    rpi.init();
    EXPECT_EQ(rpi.peripheral_base, c.peripheral_base);
    EXPECT_EQ(kernel_uart.base_baud, c.base_rate);
    EXPECT_EQ(kernel_uart.baud, 115200u);
    EXPECT_EQ(kernel_uart.irq, c.irq);
    EXPECT_EQ(kernel_uart.reg_shift, 2u);
    EXPECT_EQ(kernel_uart.access_type, 2u);
    EXPECT_EQ(kernel_uart.base_address, c.uart_base);
    EXPECT_EQ(kernel_uart.reserved, 0u);
    EXPECT_EQ(kernel_uart_flags, 0x700004u);
    EXPECT_EQ(mini_uart.divisor(), c.divisor);
    // 8 data bits, no parity, one stop bit, and the divisor latch bit clear again, so that the
    // data register is reachable for output.
    EXPECT_EQ(mini_uart.lcr, 3u);
    EXPECT_EQ(mini_uart.ier, 0x08u);
    rt::printf("hi\n");
    rt::fflush_stdout();
    EXPECT_EQ(mini_uart.transmitted, "hi\r\n");
    // The console must not keep pointing at mini_uart, which is detached next and destroyed at the
    // end of this round.
    rt::set_console(previous_console);
    mini_uart.detach();
  }
}

TEST_F(Platform_test, RpiInitStopsOnAnUnknownCpuOnTheCurrentConsole) {
  cpu(midr_a57);
  Platform_rpi rpi;
  // The panic in init reboots through the current platform, so this object has to be installed
  // although no table selected it.
  Fake::Platform_scope scope(&rpi);
  Fake::Console_capture capture;
  Fake::Firmware firmware;
  efi_support.system_table = firmware.table();
  EXPECT_THROW(rpi.init(), Fake::Firmware_reset);
  // Drops the pointer to the local firmware's table before that object is destroyed.
  efi_support = Efi_support();
  EXPECT_EQ(capture.lines(), "Unexpected CPU type\n" + Fake::reboot_prompt_text);
  EXPECT_EQ(rpi.peripheral_base, 0u);
  // No watchdog address is known: the firmware resets instead.
  ASSERT_EQ(firmware.resets.size(), 1u);
  EXPECT_EQ(firmware.resets[0], EfiResetCold);
  // No register access is recorded, so the reset did not go through the watchdog.
  EXPECT_TRUE(Fake::Machine::get().events.empty());
}

struct Memory_case {
  uint32_t revision;
  const char *ram;
  // Only the first line of the board description; the board revision test covers the second.
  const char *lines;
};

TEST_F(Platform_test, RpiMemoryMapFromTheMailboxAndTheBoardRevision) {
  const Memory_case cases[] = {
      {0xa02082, "0-3bffffff .ram 6/0;",
       "  Raspberry Pi Model 3B, Rev 1.2, 1024MB, SoC BCM2837 [a02082]\n"},
      {0xc03111, "0-3bffffff .ram 6/0;40200000-fbffffff .ram 6/0;",
       "  Raspberry Pi Model 4B, Rev 1.1, 4096MB, SoC BCM2711 [c03111]\n"},
      {0xd03114, "0-3bffffff .ram 6/0;4c000000-fbffffff .ram 6/0;100000000-1ffffffff .ram 6/0;",
       "  Raspberry Pi Model 4B, Rev 1.4, 8192MB, SoC BCM2711 [d03114]\n"},
      // Only board revision 1.4 starts the high RAM at 0x4c000000.
      {0xc03115, "0-3bffffff .ram 6/0;40200000-fbffffff .ram 6/0;",
       "  Raspberry Pi Model 4B, Rev 1.5, 4096MB, SoC BCM2711 [c03115]\n"},
      {0xb03112, "0-3bffffff .ram 6/0;40200000-7fffffff .ram 6/0;",
       "  Raspberry Pi Model 4B, Rev 1.2, 2048MB, SoC BCM2711 [b03112]\n"},
      {0x10, "0-3bffffff .ram 6/0;", "  Raspberry Model 1 B+, Rev 1.2, 512MB\n"},
  };
  cpu(midr_a72);
  for (const auto &c : cases) {
    Fake::reset_loader_state();
    cpu(midr_a72);
    Fake::Videocore_mailbox mailbox(0xfe000000);
    Fake::Firmware_scope fw;  // the mailbox buffer's page below 4 GiB
    mailbox.revision = c.revision;
    Platform_rpi rpi;
    rpi.peripheral_base = 0xfe000000;
    Fake::Console_capture capture;
    rpi.setup_memory_map();
    EXPECT_EQ(regions_text(ram_list), c.ram) << std::hex << c.revision;
    EXPECT_EQ(regions_text(regions_list), "") << "the spin page comes with the CPU boot region";
    rpi.add_cpu_boot_region();
    EXPECT_EQ(regions_text(regions_list), "0-fff .mpspin 5/0;");
    EXPECT_EQ(capture.lines().substr(0, capture.lines().find('\n') + 1), c.lines);
    EXPECT_EQ(mailbox.tags_answered, (std::vector<uint32_t>{0x00010005, 0x00010002}));
  }
}

TEST_F(Platform_test, RpiMailboxFailuresAreReportedAndTheLoaderGoesOn) {
  Fake::Videocore_mailbox mailbox(0x3f000000);
  Fake::Firmware_scope fw;
  mailbox.refuse_memory = true;
  mailbox.refuse_revision = true;
  Platform_rpi rpi;
  rpi.peripheral_base = 0x3f000000;
  Fake::Console_capture capture;
  rpi.setup_memory_map();
  EXPECT_EQ(capture.lines(),
            "Failed to query VC for RAM info\n"
            "Failed to query VC for board info\n"
            "  Raspberry Model 1 N/A, Rev 0.0, 256MB\n");
  // Nothing answered: no RAM is invented from empty value words.
  EXPECT_EQ(ram_list.count(), 0u);
  EXPECT_EQ(regions_text(regions_list), "");
}

TEST_F(Platform_test, RpiRebootArmsTheWatchdogForAFullReset) {
  Fake::Pm_watchdog watchdog(0x3f000000);
  watchdog.rstc = 0x00000133;
  Platform_rpi rpi;
  rpi.peripheral_base = 0x3f000000;
  EXPECT_THROW(rpi.reboot(), Fake::Stopped_forever);
  ASSERT_EQ(watchdog.writes.size(), 2u);
  EXPECT_EQ(watchdog.writes[0], (std::pair<uint64_t, uint32_t>{0x24, 0x5a000008}));
  // The old value 0x133 is kept except for bits 5:4, which change from 3 to 2, giving 0x123 below
  // the 0x5a in the top byte. The write to 0x24 has to come first.
  EXPECT_EQ(watchdog.writes[1], (std::pair<uint64_t, uint32_t>{0x1c, 0x5a000123}));
}

TEST_F(Platform_test, Rpi5RebootIsPsciSystemReset) {
  Platform_rpi5 rpi5;
  uint64_t function = 0;
  Fake::Machine::get().smc_handler = [&](uint64_t x0, uint64_t, uint64_t, uint64_t) {
    function = x0;
    return 0;
  };
  rpi5.reboot();  // the call returned: the caller loops
  EXPECT_EQ(function, 0x84000009u);
  Fake::Platform_scope scope(&rpi5);
  EXPECT_THROW(reset_machine(), Fake::Stopped_forever);
}

TEST_F(Platform_test, Rpi5WithoutTreeAddsNoModuleAndNeedsOneForItsMemory) {
  Platform_rpi5 rpi5;
  EXPECT_EQ(rpi5.device_tree_address(), 0u);
  Contributed_module_list list;
  rpi5.add_contributed_modules(list);
  EXPECT_EQ(list.head, nullptr);
  EXPECT_EQ(list.count, 0u);
  q9util_q9mod_entry entry{9, 9, 9, 9};
  rpi5.fdt_module.fill_entry(&entry);
  EXPECT_EQ(entry.start, 0u);
  EXPECT_EQ(entry.end, 0u);

  Fake::Test_platform reset_by;
  Fake::Platform_scope scope(&reset_by);
  Fake::Console_capture capture;
  EXPECT_THROW(rpi5.setup_memory_map(), Fake::Rebooted);
  EXPECT_EQ(capture.lines().substr(0, 55),
            "This platform needs a device tree, please provide one.\n");

  alignas(8) uint8_t options[192] = {};
  memset(options + 0x2c, 0xee, 8);
  rpi5.setup_cpu_release_addr(reinterpret_cast<Kernel_options_page *>(options));
  for (unsigned i = 0; i < 8; ++i)
    EXPECT_EQ(options[0x2c + i], 0u);
}

TEST_F(Platform_test, Rpi5WithTreeTakesRamReservationsModuleAndReleaseAddress) {
  Fake::Sim_ram ram(tree_at, tree_room);
  uint64_t tree_size = 0;
  hand_over_tree(ram, "server/src/boards/rpi5", &tree_size);

  Platform_rpi5 rpi5;
  Contributed_module_list list;
  rpi5.add_contributed_modules(list);
  ASSERT_EQ(list.head, &rpi5.fdt_module);
  EXPECT_EQ(list.count, 1u);
  EXPECT_STREQ(list.head->cmdline, ".fdt");
  q9util_q9mod_entry entry{};
  list.head->fill_entry(&entry);
  EXPECT_EQ(entry.start, tree_at);
  EXPECT_EQ(entry.end, tree_at + tree_size);

  rpi5.setup_memory_map();
  EXPECT_EQ(regions_text(ram_list), "20000000-2fffffff .ram 6/0;");
  char dtb[64];
  snprintf(dtb, sizeof dtb, "%llx-%llx .dtb 4/0;", (unsigned long long)tree_at,
           (unsigned long long)(tree_at + tree_size - 1));
  EXPECT_EQ(regions_text(regions_list), std::string("20000000-2007ffff atf@20000000 5/0;") + dtb);

  alignas(8) uint8_t options[192] = {};
  rpi5.setup_cpu_release_addr(reinterpret_cast<Kernel_options_page *>(options));
  EXPECT_EQ(options[0x2c], 0xd8u);
  for (unsigned i = 1; i < 8; ++i)
    EXPECT_EQ(options[0x2c + i], 0u);
}

// A tree whose CPUs do not all start through one spin-table release address
// gives no address of its own: the default one (0) is written instead.
TEST_F(Platform_test, Rpi5WritesTheTreesReleaseAddressOrTheDefault) {
  struct Case {
    const char *fixture;
    uint64_t release_addr;
  };
  const Case cases[] = {
      {"server/src/boards/rpi5", 0xd8},
      {"server/src/dt/cpus_psci_first", 0},  // the first CPU is not spin-table
      {"server/src/dt/memory", 0},           // no /cpus
  };
  Fake::Sim_ram ram(tree_at, tree_room);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fixture);
    Platform_rpi5 rpi5;
    ASSERT_NO_FATAL_FAILURE(give_tree(rpi5, ram, c.fixture));
    alignas(8) uint8_t options[192] = {};
    memset(options + 0x2c, 0xee, 8);
    Fake::Console_capture capture;
    rpi5.setup_cpu_release_addr(reinterpret_cast<Kernel_options_page *>(options));
    EXPECT_EQ(Le::load64(options + 0x2c), c.release_addr);
  }
}

}  // namespace

namespace {

// The console follows the tree: the UART it names comes up (with its clock:
// the baud rate programmed, also a rate of the stdout-path options), the
// kernel is told of that UART, and the loader writes there; a tree that
// names none, or no tree at all, keeps the board's own PL011 with its baud
// rate left as it is.
TEST_F(Platform_test, Rpi5ConsoleAndKernelUartFollowTheTree) {
  struct Case {
    const char *fixture;      // null: no tree
    const char *stdout_path;  // null: the fixture's own
    uint64_t base;
    uint32_t clock, baud, ibrd, fbrd, lcr_h;
    uint16_t irq;
  };
  // clang-format off
  const Case cases[] = {
      // serial0:115200n8, 48 MHz: divisor 1666 from bring-up alone.
      {"server/src/boards/rpi5_uart", nullptr, 0x107d050000, 48000000, 115200, 26, 2, 0x60, 153},
      // 24 MHz * 4 / 9600 = 10000: integer part 156, fraction 16; FIFOs on.
      {"server/src/boards/rpi5_uart", "serial1:9600n8",
       0x9000000, 24000000, 9600, 156, 16, 0x70, 33},
      // No /chosen: the board's PL011, its baud rate left as it is.
      {"server/src/boards/rpi5", nullptr, 0x107d001000, 0, 0, 0, 0, 0x60, 153},
      {nullptr, nullptr, 0x107d001000, 0, 0, 0, 0, 0x60, 153},
  };
  // clang-format on
  Fake::Sim_ram ram(tree_at, tree_room);
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.fixture ? c.fixture : "no tree") + " " +
                 (c.stdout_path ? c.stdout_path : ""));
    Fake::reset_loader_state();
    cpu(midr_a76);
    if (c.fixture)
      hand_over_tree(ram, c.fixture);
    if (c.stdout_path) {
      void *tree = ram.ptr(tree_at);
      ASSERT_EQ(fdt_open_into(tree, tree, static_cast<int>(tree_room)), 0);
      ASSERT_EQ(
          fdt_setprop_string(tree, fdt_path_offset(tree, "/chosen"), "stdout-path", c.stdout_path),
          0);
    }
    Fake::Pl011 pl011;
    pl011.attach(c.base);
    Platform_rpi5 rpi5;
    rpi5.init();
    EXPECT_EQ(kernel_uart.base_address, c.base);
    EXPECT_EQ(kernel_uart.base_baud, c.clock);
    EXPECT_EQ(kernel_uart.baud, c.baud);
    EXPECT_EQ(kernel_uart.irq, c.irq);
    EXPECT_EQ(kernel_uart.reg_shift, 0u);
    EXPECT_EQ(kernel_uart.access_type, 2u);
    EXPECT_EQ(kernel_uart_flags, 0x700000u);
    EXPECT_EQ(pl011.ibrd, c.ibrd);
    EXPECT_EQ(pl011.fbrd, c.fbrd);
    EXPECT_EQ(pl011.lcr_h, c.lcr_h);
    EXPECT_EQ(pl011.cr, 0x301u);
    rt::printf("here\n");
    rt::fflush_stdout();
    EXPECT_EQ(pl011.transmitted, "here\r\n");
    rt::set_console(previous_console);
  }
}

// The reset goes through the conduit the tree's /psci names.
TEST_F(Platform_test, Rpi5ResetsThroughTheTreesPsciConduit) {
  struct Case {
    const char *fixture;
    Fake::Event::Kind call;
  };
  const Case cases[] = {
      {"server/src/boards/rpi5_uart", Fake::Event::Hvc},  // method = "hvc"
      {"server/src/boards/rpi5", Fake::Event::Smc},       // no /psci
  };
  Fake::Sim_ram ram(tree_at, tree_room);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fixture);
    Platform_rpi5 rpi5;
    ASSERT_NO_FATAL_FAILURE(give_tree(rpi5, ram, c.fixture));
    Fake::Machine::get().events.clear();
    rpi5.reboot();
    std::vector<std::pair<int, uint64_t>> calls;
    for (const Fake::Event &e : Fake::Machine::get().events)
      if (e.kind == Fake::Event::Smc || e.kind == Fake::Event::Hvc)
        calls.push_back({e.kind, e.addr});
    EXPECT_EQ(calls, (std::vector<std::pair<int, uint64_t>>{{c.call, 0x84000009}}));
  }
}

// Under UEFI the tree comes from the firmware's configuration table unless
// the boot arguments hand one over; a table entry that is no valid tree is
// reported and leaves the board without one.
TEST_F(Platform_test, Rpi5TakesTheTreeFromTheBootArgumentsElseTheFirmware) {
  std::vector<uint8_t> board = Fake::read_dt_fixture("server/src/boards/rpi5");
  std::vector<uint8_t> other = Fake::read_dt_fixture("server/src/boards/rpi5_uart");
  std::vector<uint8_t> not_a_tree(64, 0x5a);
  struct Case {
    const char *name;
    const std::vector<uint8_t> *boot_args_tree;  // null: none
    const std::vector<uint8_t> *firmware_tree;   // null: no table entry
    const std::vector<uint8_t> *attached;        // null: no tree
    const char *message;
  };
  const Case cases[] = {
      {"firmware only", nullptr, &board, &board, ""},
      {"boot arguments win", &other, &board, &other, ""},
      {"boot arguments only", &other, nullptr, &other, ""},
      {"neither", nullptr, nullptr, nullptr, ""},
      {"firmware entry no tree", nullptr, &not_a_tree, nullptr,
       "DT: FDT sanity check failed: FDT_ERR_BADMAGIC (-9)\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Fake::reset_loader_state();
    Fake::Firmware_scope firmware;
    std::vector<uint8_t> from_firmware, from_args;
    if (c.firmware_tree) {
      from_firmware = *c.firmware_tree;
      firmware.firmware.add_config_table(Fake::device_tree_guid, from_firmware.data());
    }
    if (c.boot_args_tree) {
      from_args = *c.boot_args_tree;
      boot_args[0] = to_address(from_args.data());
    }
    const void *expected = c.attached == c.boot_args_tree && c.attached ? from_args.data()
                           : c.attached                                 ? from_firmware.data()
                                                                        : nullptr;
    Platform_rpi5 rpi5;
    Fake::Console_capture capture;
    Contributed_module_list list;
    rpi5.add_contributed_modules(list);
    EXPECT_EQ(rpi5.dt.fdt, expected);
    EXPECT_EQ(list.count, expected ? 1u : 0u);
    EXPECT_EQ(capture.lines(), c.message);
  }
}

}  // namespace
