// The UEFI entry on the host: efi_main with a fake firmware, a boot image
// built by the image tool's library in simulated RAM, and the built-in
// platforms on a fake machine (CPU, UARTs, VideoCore, watchdog), from the
// constructors to the kernel entry.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "ARCH-arm64/platform.h"
#include "boards/platform_rpi.h"
#include "boards/platform_rpi5.h"
#include "boot_modules/header.h"
#include "boot_modules/image_mode.h"
#include "boot_modules/mbi.h"
#include "boot_modules/placement.h"
#include "bootimage/image_writer.h"
#include "fakes/boot_test_platform.h"
#include "fakes/dt_fixture.h"
#include "fakes/elf_writer.h"
#include "fakes/fake_firmware.h"
#include "fakes/fake_image.h"
#include "fakes/fake_machine.h"
#include "fakes/fake_pl011.h"
#include "fakes/fake_tcg2.h"
#include "fakes/fake_uart_16550.h"
#include "fakes/fake_videocore.h"
#include "fakes/image_requests.h"
#include "fakes/kernel_fixture.h"
#include "fakes/loaded_image_env.h"
#include "kip.h"
#include "uefi/efi.h"
#include "uefi/efi_console.h"
#include "uefi/efi_support.h"
#include "uefi/output.h"

extern "C" EFI_STATUS efi_main(EFI_HANDLE image, EFI_SYSTEM_TABLE *system_table);

namespace {

using Machine::Sysreg;

constexpr uint64_t ram_base = 0x10000000, ram_size = 0x10000000;
constexpr uint64_t loader_base = 0x1f000000;

// Thrown by the fake machine when the loader calls the kernel entry.
struct Kernel_entered {
  uint64_t entry;
};

// A Raspberry Pi with a Cortex-A53 or A72 on the fake machine: its CPU, its
// mini UART and a VideoCore that reports the test's RAM.
struct Rpi_board {
  Rpi_board(uint64_t midr, uint64_t peripherals) : mailbox(peripherals) {
    Fake::Machine::get().set_sysreg(Sysreg::Midr_el1, midr);
    mini_uart.attach(peripherals + 0x215040);
    mailbox.ram_base = ram_base;
    mailbox.ram_size = ram_size;
  }
  Fake::Uart_16550 mini_uart{2};
  Fake::Videocore_mailbox mailbox;
};

// The region line the loader prints for a device tree of size bytes at at.
std::string dtb_line(uint64_t at, uint64_t size) {
  char line[96];
  snprintf(line, sizeof line, "    [ %8llx,  %8llx] {%9llx} Root   dtb\r\n", (unsigned long long)at,
           (unsigned long long)(at + size - 1), (unsigned long long)size);
  return line;
}

std::vector<std::string> entries_seen;
void first_constructor() { entries_seen.push_back("first"); }
void second_constructor() {
  // Runs before the banner: the firmware has not been written to yet.
  entries_seen.push_back(Fake::Firmware::active()->output_calls.empty() ? "second" : "late");
}

class Efi_main_test : public ::testing::Test, public Fake::Loaded_image_env {
protected:
  Efi_main_test() : Loaded_image_env({ram_base, ram_size, loader_base}) {
    reset();
    // Pages below 4 GiB for the mailbox buffer: the host's own memory lies above.
    firmware.offer_pages(Fake::Firmware_scope::pages_base, 0x10000);
  }

  // A fresh loader with no platform selected (efi_main selects the board
  // itself) at EL2, the kernel entry ending the run.
  void reset() {
    Loaded_image_env::reset();
    current_platform = nullptr;
    entries_seen.clear();
    Fake::Machine::get().set_sysreg(Sysreg::Current_el, 0x8);
    Fake::Machine::get().entry_handler = [](uint64_t e) { throw Kernel_entered{e}; };
  }

  // Builds the image and puts it where the firmware would have loaded it.
  void place_image(const std::string &loader_cmdline) {
    using Fake::module;
    using Fake::program;
    load(Fake::request({module(Module_kind::Kernel, "kernel.elf", kernel.build(), "-nokmon"),
                        module(Module_kind::Zorbin, "zorbin", program(0x10600000, 0x33)),
                        module(Module_kind::Roottask, "roottask", program(0x10800000, 0x33))},
                       loader_cmdline));
  }

  // Runs the entry; returns the kernel entry address the loader called, or 0.
  uint64_t run() {
    try {
      status = efi_main(handle, firmware.table());
    } catch (const Kernel_entered &k) {
      return k.entry;
    }
    return 0;
  }

  // A Cortex-A76 machine whose firmware publishes its tree at
  // firmware_tree_at; the tree names the PL011 at 0x9000000, firmware_console,
  // as the console.
  void publish_firmware_tree() {
    std::vector<uint8_t> blob = Fake::read_dt_fixture("server/src/uefi/rpi5_firmware");
    ASSERT_FALSE(blob.empty());
    memcpy(ram.ptr(firmware_tree_at), blob.data(), blob.size());
    firmware.add_config_table(Fake::device_tree_guid, ram.ptr(firmware_tree_at));
    Fake::Machine::get().set_sysreg(Sysreg::Midr_el1, 0x414fd0b1);
    firmware_tree_size = blob.size();
    firmware_console.attach(0x9000000);
  }
  static constexpr uint64_t firmware_tree_at = 0x1e000000;
  uint64_t firmware_tree_size = 0;
  Fake::Pl011 firmware_console;

  const uint8_t *options() const {
    return reinterpret_cast<const uint8_t *>(kernel.base + kernel.options_offset());
  }

  Fake::Firmware firmware;
  Fake::Kernel_fixture kernel;
  EFI_HANDLE handle = reinterpret_cast<EFI_HANDLE>(0x77);
  EFI_STATUS status = 0xdead;
};

TEST_F(Efi_main_test, BootsTheA53BoardFromConstructorsToTheKernelEntry) {
  auto &image = Fake::Image_state::get();
  image.tables[1] = {first_constructor, nullptr, second_constructor};
  Rpi_board board(0x410fd034, 0x3f000000);
  place_image("bootstrap -modaddr 0x01100000");

  EXPECT_EQ(run(), kernel.base + kernel.entry_offset);
  EXPECT_EQ(entries_seen, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(firmware.print_calls.front(), u"EFI Q9::Bootstrap\n\r");
  EXPECT_EQ(firmware.initialized_image, handle);
  EXPECT_EQ(current_platform, static_cast<Platform_arm *>(&platform_rpi));

  // After the platform's init everything goes to the mini UART.
  const std::string &out = board.mini_uart.transmitted;
  EXPECT_EQ(out.rfind("\r\nQ9 Bootstrapper\r\n", 0), 0u) << out;
  for (const char *line : {"  RAM: 0000000010000000 - 000000001fffffff: 262144kB\r\n",
                           "  Raspberry Pi Model 3B, Rev 1.2, 1024MB, SoC BCM2837 [a02082]\r\n",
                           "  Moving up to 3 modules behind 1100000\r\n",
                           "    [        0,       fff] {     1000} Arch   mpspin\r\n",
                           "  Starting kernel kernel.elf at 10200080\r\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << " in:\n" << out;

  // The kernel's options page: the board's UART and the kernel command line.
  EXPECT_EQ(Le::load32(options() + 8), 0x700000u | 0x20u);
  EXPECT_EQ(Le::load64(options() + 16 + 20), 0x3f215040u);
  EXPECT_EQ(Le::load32(options() + 16 + 8), 31250000u);
}

// The secondary CPUs' page is reserved whichever way the RAM was found: the
// regions the kernel's memory map is made of hold it, it is never free.
TEST_F(Efi_main_test, TheSpinPageIsReservedAlsoWithMemOptions) {
  for (const char *cmdline : {"bootstrap", "bootstrap -mem=4K@0 -mem=256M@0x10000000",
                              "bootstrap -mem=256M@0x10000000"}) {
    SCOPED_TRACE(cmdline);
    reset();
    Rpi_board board(0x410fd034, 0x3f000000);
    place_image(cmdline);
    EXPECT_EQ(run(), kernel.base + kernel.entry_offset);
    const std::string &out = board.mini_uart.transmitted;
    const std::string last_dump = out.substr(out.rfind("Regions of list 'regions'"));
    EXPECT_NE(last_dump.find("    [        0,       fff] {     1000} Arch   mpspin\r\n"),
              std::string::npos)
        << out;
    rt::set_console(&capture.console);  // before this case's UART goes
  }
}

// The board revision decides the RAM above the first GiB: up to 4 GiB below
// the peripherals, and above 4 GiB on the 8 GiB board.
TEST_F(Efi_main_test, BootsTheA72BoardWithTheRamOfItsRevision) {
  struct Case {
    uint32_t revision;
    std::vector<std::string> lines;
    const char *absent;
  };
  const Case cases[] = {
      {0xd03114,
       {"  RAM: 000000004c000000 - 00000000fbffffff: 2883584kB\r\n",
        "  RAM: 0000000100000000 - 00000001ffffffff: 4194304kB\r\n",
        "  Raspberry Pi Model 4B, Rev 1.4, 8192MB, SoC BCM2711 [d03114]\r\n",
        "  Starting kernel kernel.elf at 10200080\r\n"},
       nullptr},
      {0xc03111,
       {"  RAM: 0000000040200000 - 00000000fbffffff: 3078144kB\r\n", "  Total RAM: 3262MB\r\n",
        "  Raspberry Pi Model 4B, Rev 1.1, 4096MB, SoC BCM2711 [c03111]\r\n",
        "  Starting kernel kernel.elf at 10200080\r\n"},
       "  RAM: 0000000100000000"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.revision);
    reset();
    Rpi_board board(0x410fd083, 0xfe000000);
    board.mailbox.revision = c.revision;
    place_image("bootstrap");

    EXPECT_EQ(run(), kernel.base + kernel.entry_offset);
    const std::string &out = board.mini_uart.transmitted;
    for (const std::string &line : c.lines)
      EXPECT_NE(out.find(line), std::string::npos) << line << " in:\n" << out;
    if (c.absent) {
      EXPECT_EQ(out.find(c.absent), std::string::npos) << out;
    }
    EXPECT_EQ(Le::load(options() + 16 + 16, 2), 125u);  // the A72's UART interrupt
    rt::set_console(&capture.console);                  // before this case's UART goes
  }
}

TEST_F(Efi_main_test, BootsTheA76BoardFromADeviceTreeInTheBootArguments) {
  std::vector<uint8_t> blob = Fake::read_dt_fixture("server/src/uefi/rpi5_boot");
  ASSERT_FALSE(blob.empty());
  constexpr uint64_t blob_at = 0x1e000000;
  memcpy(ram.ptr(blob_at), blob.data(), blob.size());
  boot_args[0] = blob_at;
  Fake::Machine::get().set_sysreg(Sysreg::Midr_el1, 0x414fd0b1);
  Fake::Pl011 pl011;
  pl011.attach(0x107d001000);
  place_image("bootstrap");

  EXPECT_EQ(run(), kernel.base + kernel.entry_offset);
  const std::string &out = pl011.transmitted;
  for (const std::string &line :
       {std::string("  RAM: 0000000010000000 - 000000001fffffff: 262144kB\r\n"),
        std::string("    [ 1e800000,  1e8fffff] {   100000} Arch   firmware@1e800000\r\n"),
        dtb_line(blob_at, blob.size())})
    EXPECT_NE(out.find(line), std::string::npos) << line << " in:\n" << out;

  // The tree goes on to the root task as the last module, ".fdt".
  ASSERT_EQ(kernel.loaded_mbi()->mods_count, 4u);
  const q9util_q9mod_entry &fdt = kernel.loaded_module(3);
  EXPECT_EQ(fdt.flags, 0u);
  EXPECT_EQ(fdt.start, blob_at);
  EXPECT_EQ(fdt.end, blob_at + blob.size());
  EXPECT_STREQ(reinterpret_cast<const char *>(fdt.cmdline), ".fdt");
  // The secondary CPUs wait at the tree's release address.
  EXPECT_EQ(Le::load64(options() + 0x2c), 0xfff000u);
}

// The tree UEFI firmware publishes in its configuration table, with the
// console it names: the loader writes to that UART, the tree goes on as
// ".fdt" from where the firmware put it, and the kernel is told of the UART.
TEST_F(Efi_main_test, BootsTheA76BoardFromTheFirmwaresDeviceTree) {
  ASSERT_NO_FATAL_FAILURE(publish_firmware_tree());
  place_image("bootstrap");

  EXPECT_EQ(run(), kernel.base + kernel.entry_offset);
  const std::string &out = firmware_console.transmitted;
  EXPECT_NE(out.find("  RAM: 0000000010000000 - 000000001fffffff: 262144kB\r\n"), std::string::npos)
      << out;
  EXPECT_EQ(firmware.output_text().find("RAM:"), std::string::npos);
  ASSERT_EQ(kernel.loaded_mbi()->mods_count, 4u);
  EXPECT_EQ(kernel.loaded_module(3).start, firmware_tree_at);
  EXPECT_EQ(kernel.loaded_module(3).end, firmware_tree_at + firmware_tree_size);
  const uint8_t *uart = options() + 16;
  EXPECT_EQ(Le::load64(uart + 20), 0x9000000u);
  EXPECT_EQ(Le::load32(uart + 8), 24000000u);
  EXPECT_EQ(Le::load32(uart + 12), 115200u);
  EXPECT_EQ(Le::load(uart + 16, 2), 33u);

  // Before the kernel starts, the pages of the kernel, the root pager and
  // the root task are claimed as loader code (firmware may keep free memory
  // non-executable).
  auto claimed_as_code = [&](uint64_t address) {
    for (const Fake::Firmware::Allocation &a : firmware.allocations)
      if (a.how == AllocateAddress && a.type == EfiLoaderCode && a.limit <= address &&
          address < a.limit + a.pages * 0x1000)
        return true;
    return false;
  };
  EXPECT_TRUE(claimed_as_code(kernel.base + kernel.entry_offset));
  EXPECT_TRUE(claimed_as_code(0x10600000));  // the root pager
  EXPECT_TRUE(claimed_as_code(0x10800000));  // the root task
}

// "-mem=" gives the RAM, the tree still goes on and stays reserved.
TEST_F(Efi_main_test, A76BoardWithMemOptionsKeepsTheFirmwaresTreeReserved) {
  ASSERT_NO_FATAL_FAILURE(publish_firmware_tree());
  firmware_console.receive("k");  // should the loader stop: the key for its prompt
  place_image("bootstrap -mem=0xf000000@0x10000000");

  uint64_t entered = 0;
  EXPECT_NO_THROW(entered = run()) << firmware_console.transmitted;
  EXPECT_EQ(entered, kernel.base + kernel.entry_offset);
  const std::string &out = firmware_console.transmitted;
  EXPECT_NE(out.find("  RAM: 0000000010000000 - 000000001effffff: 245760kB\r\n"), std::string::npos)
      << out;
  EXPECT_EQ(out.find("firmware@1e800000"), std::string::npos) << "the tree's memory is not read";
  const std::string dtb = dtb_line(firmware_tree_at, firmware_tree_size);
  EXPECT_NE(out.find(dtb), std::string::npos) << dtb << " in:\n" << out;
}

// An entry under the tree's GUID that holds no tree: reported, and the
// board then has none.
TEST_F(Efi_main_test, A76BoardReportsAFirmwareTableThatIsNoTree) {
  std::vector<uint8_t> junk(256, 0x11);
  firmware.add_config_table(Fake::device_tree_guid, junk.data());
  Fake::Machine::get().set_sysreg(Sysreg::Midr_el1, 0x414fd0b1);
  firmware.push_key(u'k');
  place_image("bootstrap");
  EXPECT_THROW(run(), Fake::Stopped_forever);
  std::string out = firmware.output_text();
  size_t sanity = out.find("DT: FDT sanity check failed: FDT_ERR_BADMAGIC (-9)\r\n");
  size_t need = out.find("This platform needs a device tree, please provide one.\r\n");
  EXPECT_NE(sanity, std::string::npos) << out;
  EXPECT_NE(need, std::string::npos) << out;
  EXPECT_LT(sanity, need);
}

// Without any tree nothing names a serial port: the loader stays on the
// firmware console, and the kernel is told of the board's own PL011.
TEST_F(Efi_main_test, BootsTheA76BoardWithMemOptionsAndNoTree) {
  Fake::Machine::get().set_sysreg(Sysreg::Midr_el1, 0x414fd0b1);
  place_image("bootstrap -mem=256M@0x10000000");

  EXPECT_EQ(run(), kernel.base + kernel.entry_offset);
  EXPECT_EQ(current_platform, static_cast<Platform_arm *>(&platform_rpi5));
  std::string out = firmware.output_text();
  EXPECT_NE(out.find("  Moving up to 3 modules behind 1100000\r\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("fdt"), std::string::npos) << "no device tree, no .fdt module";
  EXPECT_EQ(Le::load64(options() + 16 + 20), 0x107d001000u);
  EXPECT_EQ(Le::load(options() + 16 + 16, 2), 153u);
}

TEST_F(Efi_main_test, A76BoardWithoutTreeOrMemOptionsAsksForATree) {
  Fake::Machine::get().set_sysreg(Sysreg::Midr_el1, 0x414fd0b1);
  firmware.push_key(u'k');  // the key for the reboot prompt
  place_image("bootstrap");
  uint64_t reset_function = 0;
  Fake::Machine::get().smc_handler = [&](uint64_t x0, uint64_t, uint64_t, uint64_t) {
    reset_function = x0;
    return 0;
  };
  EXPECT_THROW(run(), Fake::Stopped_forever);
  std::string out = firmware.output_text();
  EXPECT_NE(out.find("This platform needs a device tree, please provide one.\r\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Key press reboots..."), std::string::npos) << out;
  EXPECT_EQ(reset_function, 0x84000009u);  // PSCI SYSTEM_RESET after the key
}

TEST_F(Efi_main_test, UnknownCpuStopsOnTheFirmwareConsoleAndResetsThroughTheFirmware) {
  Fake::Machine::get().set_sysreg(Sysreg::Midr_el1, 0x411fd070);  // Cortex-A57
  int rsdp = 0;
  firmware.add_config_table(Fake::acpi_20_guid, &rsdp);
  firmware.push_key(u'r');
  EXPECT_THROW(run(), Fake::Firmware_reset);
  EXPECT_EQ(firmware.output_text(),
            "EFI Q9::Bootstrap\n\rUnexpected CPU type\r\n\r\n\e[1mKey press reboots...\e[m\r\n"
            "Rebooting.\r\n\r\n");
  EXPECT_EQ(firmware.resets, std::vector<EFI_RESET_TYPE>{EfiResetCold});
}

// With a TPM the image is measured on the firmware's console before any
// board starts: also where the board then stops (another CPU), and where it
// boots (the measured modules are those it loads).
TEST_F(Efi_main_test, MeasuresTheImageBeforeTheBoardStarts) {
  const std::string measured = "  Measured 9 events into the TPM (PCRs 9 and 12)\r\n";
  int rsdp = 0;
  firmware.add_config_table(Fake::acpi_20_guid, &rsdp);
  {
    Fake::Tcg2 tpm(firmware);
    Fake::Machine::get().set_sysreg(Sysreg::Midr_el1, 0x411fd070);  // Cortex-A57
    place_image("bootstrap -modaddr 0x01100000");
    firmware.push_key(u'r');
    EXPECT_THROW(run(), Fake::Firmware_reset);
    EXPECT_EQ(firmware.output_text(), "EFI Q9::Bootstrap\n\r" + measured +
                                          "Unexpected CPU type\r\n\r\n\e[1mKey press "
                                          "reboots...\e[m\r\nRebooting.\r\n\r\n");
    EXPECT_EQ(tpm.calls.size(), 9u);
  }
  reset();
  firmware.output_calls.clear();
  firmware.protocols.clear();
  Fake::Tcg2 tpm(firmware);
  Rpi_board board(0x410fd034, 0x3f000000);
  place_image("bootstrap -modaddr 0x01100000");
  EXPECT_EQ(run(), kernel.base + kernel.entry_offset);
  EXPECT_EQ(firmware.output_text(), "EFI Q9::Bootstrap\n\r" + measured);
  ASSERT_EQ(tpm.calls.size(), 9u);
  EXPECT_EQ(tpm.calls[1].data, kernel.build()) << "the kernel as stored, before it is loaded";
}

TEST_F(Efi_main_test, ImageWithoutModuleAreaStopsBeforeTheBoot) {
  Fake::Machine::get().set_sysreg(Sysreg::Midr_el1, 0x410fd034);
  Fake::Uart_16550 mini_uart(2);
  mini_uart.attach(0x3f215040);
  mini_uart.answer("Key press reboots...\e[m\r\n", "k");
  Fake::Pm_watchdog watchdog(0x3f000000);
  // The bare loader: an info block that the image tool never filled.
  uint8_t *info = ram.ptr(loader_base + 0x2000);
  memcpy(info, "<< Vesk Bootstrap Image Info >>", 32);
  Fake::Image_state::get().point_at(loader_base, 0, info);
  EXPECT_THROW(run(), Fake::Stopped_forever);
  EXPECT_EQ(mini_uart.transmitted.rfind("bootstrap ELF file post-processing did not run\r\n", 0),
            0u)
      << mini_uart.transmitted;
  EXPECT_EQ(watchdog.writes.size(), 2u);  // reset through the watchdog
}

TEST_F(Efi_main_test, ReturnsSuccessWhenTheBootReturns) {
  Fake::Boot_test_platform &test_platform = platform;  // probes true, reads the image
  Platform_arm *const table[] = {&test_platform};
  platform_table = table;  // the built-in table comes back with the next reset
  platform_table_size = 1;
  place_image("bootstrap -mem=256M@0x10000000");
  uint64_t entry = run();
  EXPECT_EQ(entry, 0u);
  EXPECT_EQ(status, EFI_SUCCESS);
  ASSERT_EQ(test_platform.booted.size(), 1u);
  EXPECT_EQ(test_platform.booted[0], kernel.base + kernel.entry_offset);
}

}  // namespace
