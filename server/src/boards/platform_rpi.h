// Raspberry Pi boards with a Cortex-A53 (BCM2837) or Cortex-A72 (BCM2711):
// RAM and board revision from the VideoCore mailbox, the mini UART as
// console, reset through the SoC watchdog.
#pragma once

#include <stdint.h>

#include "ARCH-arm64/platform.h"
#include "boot_modules/image_mode.h"
#include "uart/mmio_register_block.h"
#include "uart/uart_16550.h"

class Platform_rpi : public Platform_arm, public Boot_modules_image_mode {
public:
  ~Platform_rpi() override {}
  void init() override;
  void setup_memory_map() override;
  Module_provider *modules() override { return static_cast<Boot_modules_image_mode *>(this); }
  bool probe() override;
  void reboot() override;
  void add_cpu_boot_region() override;

  // Physical base of the SoC peripherals; 0 until init has recognised the CPU.
  uint64_t peripheral_base = 0;

private:
  // The mini UART console, set up by init; it lives as long as the platform.
  Uart_16550 uart{0, 0, 0, 0};
  Mmio_register_block uart_regs{0, 0};
};
extern Platform_rpi platform_rpi;
