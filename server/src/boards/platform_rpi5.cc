#include "boards/platform_rpi5.h"

#include "address.h"
#include "boards/cpu_id.h"
#include "boards/rpi5_tree.h"
#include "boot_modules/mbi.h"
#include "hw/machine.h"
#include "kip.h"
#include "region.h"
#include "uefi/code_pages.h"
#include "uefi/device_tree_table.h"
#include "uefi/efi_support.h"
#include "uefi/output.h"

Platform_rpi5 platform_rpi5;

namespace {

constexpr uint64_t uart_base = 0x107d001000;
constexpr uint16_t uart_irq = 153;
constexpr uint64_t psci_system_reset = 0x84000009;
constexpr uint32_t default_baud = 115200;

}  // namespace

bool Platform_rpi5::probe() { return Cpu_id::current() == Cpu_id::cortex_a76; }

void Platform_rpi5::look_up_tree() {
  if (tree_looked_up)
    return;
  tree_looked_up = true;
  dt.attach(to_pointer<const void>(device_tree_address()));
}

// The serial port the tree names for the console, else the board's own
// PL011. Without any tree under UEFI the firmware console stays: nothing
// says where a serial port is, and the loader must still be able to ask
// for one.
void Platform_rpi5::init() {
  look_up_tree();
  Tree_uart console{uart_base, 0, 0, uart_irq};  // the board's own PL011
  if (dt.fdt && find_tree_uart(dt, &console) && console.clock && !console.baud)
    console.baud = default_baud;  // what bring-up programs with a clock
  kernel_uart.irq = console.irq;
  kernel_uart.access_type = 2;
  kernel_uart.base_address = console.base;
  kernel_uart.base_baud = console.clock;
  kernel_uart.baud = console.baud;
  kernel_uart_flags |= kernel_flags_platform_uart;
  if (!dt.fdt && efi_support.system_table)
    return;

  uart_regs = Mmio_register_block(kernel_uart.base_address, 0);
  uart = Uart_pl011(kernel_uart.base_baud);
  uart.bring_up(&uart_regs);  // 115200 baud when the clock is known
  if (kernel_uart.base_baud && kernel_uart.baud != default_baud)
    uart.set_mode(0, kernel_uart.baud);
  rt::set_console(&uart);
}

// The kernel, the root pager and the root task run from pages the firmware
// must know as code.
void Platform_rpi5::boot_kernel(uint64_t entry) {
  for (const Region &r : regions_list)
    if (r.type == Region::Kern || r.type == Region::Zorbin || r.type == Region::Root)
      claim_code_pages(r.begin(), r.end());
  Platform_arm::boot_kernel(entry);
}

void Platform_rpi5::reboot() {
  if (psci_conduit(dt) == Psci_conduit::Hvc)
    Machine::hvc(psci_system_reset, 0, 0, 0);
  else
    Machine::smc(psci_system_reset, 0, 0, 0);
}

// The boot environment's tree when it handed one over, else the one UEFI
// firmware publishes.
uint64_t Platform_rpi5::device_tree_address() {
  return boot_args[0] ? boot_args[0] : uefi_device_tree_address();
}

void Platform_rpi5::add_contributed_modules(Contributed_module_list &list) {
  look_up_tree();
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
  memory_from_tree = true;
}

// When "-mem=" gave the RAM the tree still goes on to the root task: it
// must not be placed over, nor handed to the kernel as free.
void Platform_rpi5::post_memory_setup() {
  if (dt.fdt && !memory_from_tree)
    dt.reserve_blob();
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
