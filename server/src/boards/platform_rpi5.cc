/*
 * Drives the Cortex-A76 boards with a PL011 console at a fixed address and a firmware call for
 * reset. Memory regions and the CPU release address come from the device tree.
 * add_internal_modules attaches that tree, and it also passes the blob on as a module.
 */
#include "boards/platform_rpi5.h"

#include "address.h"
#include "boards/cpu_id.h"
#include "boot_modules_mbi.h"
#include "hw/machine.h"
#include "kip.h"
#include "uefi/output.h"

Platform_rpi5 platform_rpi5;

namespace {

constexpr uint64_t uart_base = 0x107d001000;
constexpr uint16_t uart_irq = 153;
constexpr uint64_t psci_system_reset = 0x84000009;

}  // namespace

bool Platform_rpi5::probe() { return Cpu_id::current() == Cpu_id::cortex_a76; }

void Platform_rpi5::init() {
  kernel_uart.irq = uart_irq;
  kernel_uart.access_type = 2;
  kernel_uart.base_address = uart_base;
  kernel_uart_flags |= kernel_flags_platform_uart;

  uart_regs = Mmio_register_block(uart_base, 0);
  uart = Uart_pl011(kernel_uart.base_baud);
  uart.bring_up(&uart_regs);
  rt::set_console(&uart);
}

void Platform_rpi5::reboot() { Machine::smc(psci_system_reset, 0, 0, 0); }

uint64_t Platform_rpi5::device_tree_address() { return boot_args[0]; }

void Platform_rpi5::add_internal_modules(Internal_module_list &list) {
  dt.attach(to_pointer<const void>(device_tree_address()));
  // The list links through the module object itself, so pushing it twice would make it point to
  // itself.
  if (dt.fdt)
    list.push_front(&fdt_module);
}

void Platform_rpi5::Fdt_module::fill_entry(q9util_q9mod_entry *entry) {
  uint64_t start = to_address(dt->fdt);
  entry->start = start;
  entry->end = start + dt->blob_size();  // 0 without a tree
}

void Platform_rpi5::setup_memory_map() {
  dt.need_tree();
  dt.add_memory_regions();
}

void Platform_rpi5::setup_cpu_release_addr(Kernel_options_page *kop) {
  if (dt.fdt) {
    uint64_t addr = dt.spin_release_addr();
    store_cpu_release_addr(kop, addr);
    // A tree without a release address falls through to the common version, which stores the
    // default of 0.
    if (addr != Dt::no_release_addr)
      return;
  }
  Platform_arm::setup_cpu_release_addr(kop);
}
