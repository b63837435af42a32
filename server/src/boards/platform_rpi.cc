#include "boards/platform_rpi.h"

#include "boards/board_revision.h"
#include "boards/cpu_id.h"
#include "boards/mailbox.h"
#include "hw/machine.h"
#include "kip.h"
#include "panic.h"
#include "region.h"
#include "uefi/efi_support.h"
#include "uefi/output.h"

Platform_rpi platform_rpi;

namespace {

struct Soc {
  uint32_t cpu;
  uint64_t peripheral_base;
  uint64_t uart_base;
  uint32_t uart_base_rate;
  uint16_t uart_irq;
};

constexpr Soc socs[] = {
    {Cpu_id::cortex_a53, 0x3f000000, 0x3f215040, 31250000, 29},
    {Cpu_id::cortex_a72, 0xfe000000, 0xfe215040, 62500000, 125},
};

constexpr uint32_t baud = 115200;
constexpr unsigned long mode_8n1 = 3;

constexpr uint64_t wdog_offset = 0x100024;
constexpr uint64_t rstc_offset = 0x10001c;
constexpr uint32_t pm_password = 0x5a000000;

// Both ends are inclusive, so last is the address of the final byte.
void add_ram(uint64_t first, uint64_t last) {
  ram_list.add(Region(first, last, ".ram", Region::Ram));
}

}  // namespace

// Accepts every CPU but the Cortex-A76, even ones missing from the table; init then stops with a
// message for those.
bool Platform_rpi::probe() { return Cpu_id::current() != Cpu_id::cortex_a76; }

void Platform_rpi::init() {
  const Soc *soc = nullptr;
  for (const Soc &s : socs)
    if (s.cpu == Cpu_id::current())
      soc = &s;
  // peripheral_base is still 0 at this point, which steers reboot to the firmware reset.
  if (!soc)
    panic("Unexpected CPU type");

  peripheral_base = soc->peripheral_base;

  kernel_uart.base_baud = soc->uart_base_rate;
  kernel_uart.baud = baud;
  kernel_uart.irq = soc->uart_irq;
  kernel_uart.reg_shift = 2;
  kernel_uart.access_type = 2;
  kernel_uart.base_address = soc->uart_base;
  kernel_uart_flags |= kernel_flags_platform_uart;

  uart = Uart_16550(kernel_uart.base_baud, 0, 0x08, 0);
  uart_regs = Mmio_register_block(kernel_uart.base_address, kernel_uart.reg_shift);
  uart.bring_up(&uart_regs);
  uart.set_mode(mode_8n1, kernel_uart.baud);
  // Last, so that no output reaches the UART before its mode and rate are set. The console keeps a
  // pointer to the member, not to a local.
  rt::set_console(&uart);
}

void Platform_rpi::setup_memory_map() {
  Mailbox_message memory(peripheral_base, Mailbox_message::tag_arm_memory);
  bool have_memory = mailbox_call(memory);
  if (!have_memory)
    rt::printf("Failed to query VC for RAM info\n");

  Mailbox_message board(peripheral_base, Mailbox_message::tag_board_revision);
  if (!mailbox_call(board))
    rt::printf("Failed to query VC for board info\n");
  uint32_t revision = board.value(0);

  // Without an answer (or with an empty range) the value words mean nothing:
  // recording them would report RAM that may not exist.
  uint32_t base = memory.value(0), size = memory.value(1);
  if (have_memory && size)
    add_ram(base, static_cast<uint32_t>(base + size - 1));

  uint64_t high_start = (revision & 0xf) == 4 ? 0x4c000000 : 0x40200000;
  switch (board_memory_mb(revision)) {
  case 8192:
    add_ram(high_start, 0xfbffffff);
    add_ram(0x100000000ull, 0x1ffffffffull);
    break;
  case 4096: add_ram(high_start, 0xfbffffff); break;
  case 2048: add_ram(high_start, 0x7fffffff); break;
  default: break;
  }

  print_board_lines(revision);
}

// The secondary CPUs wait in page 0 for their release, whichever way the RAM
// was found (the mailbox or "-mem="): it never reaches the kernel as free.
void Platform_rpi::add_cpu_boot_region() {
  regions_list.add(Region(0, 0xfff, ".mpspin", Region::Arch));
}

void Platform_rpi::reboot() {
  if (!peripheral_base) {
    // The CPU was not recognised, so the watchdog's address is unknown: ask
    // the firmware for the reset instead.
    efi_support.reset_cold();
    // Reached if the firmware reset returns; the code below must not run with a base of 0.
    Machine::stop_forever();
  }
  // The watchdog count is written before the reset control, so it is in place when the reset is
  // selected. Both writes carry the password in the top byte.
  Machine::mmio_write32(peripheral_base + wdog_offset, pm_password | 8);
  uint32_t rstc = Machine::mmio_read32(peripheral_base + rstc_offset);
  // Clears bits 4 and 5, then sets bit 5; the other bits keep the value just read.
  Machine::mmio_write32(peripheral_base + rstc_offset, (rstc & 0xffffffcf) | pm_password | 0x20);
  Machine::stop_forever();
}
