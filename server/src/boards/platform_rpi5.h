// Raspberry Pi boards with a Cortex-A76: a PL011 as console, reset through
// PSCI, RAM and reservations from a device tree (handed over by the boot
// environment, or else published by the UEFI firmware), which goes on to the
// root task as the module ".fdt".
#pragma once

#include <stdint.h>

#include "ARCH-arm64/platform.h"
#include "boot_modules/contributed.h"
#include "boot_modules/image_mode.h"
#include "dt.h"
#include "uart/mmio_register_block.h"
#include "uart/uart_pl011.h"

class Platform_rpi5 : public Platform_arm, public Boot_modules_image_mode {
public:
  Platform_rpi5() { fdt_module.cmdline = ".fdt"; }
  ~Platform_rpi5() override {}
  void init() override;
  void setup_memory_map() override;
  void post_memory_setup() override;
  Module_provider *modules() override { return static_cast<Boot_modules_image_mode *>(this); }
  bool probe() override;
  void reboot() override;
  void add_contributed_modules(Contributed_module_list &list) override;
  void setup_cpu_release_addr(Kernel_options_page *kop) override;
  void boot_kernel(uint64_t entry) override;
  virtual uint64_t device_tree_address();

  // The device tree blob as a module for the root task.
  struct Fdt_module : Contributed_module {
    explicit Fdt_module(Dt *dt) : dt(dt) {}
    void fill_entry(q9util_q9mod_entry *entry) override;
    Dt *dt;
  };

  Fdt_module fdt_module{&dt};
  Dt dt;

private:
  // Attaches the tree once: init needs it for the console, before the
  // contributed modules are asked for.
  void look_up_tree();
  bool tree_looked_up = false;
  bool memory_from_tree = false;  // setup_memory_map ran

  // The PL011 console, set up by init; it lives as long as the platform.
  Uart_pl011 uart{0};
  Mmio_register_block uart_regs{0, 0};
};

extern Platform_rpi5 platform_rpi5;
