// Console on an Arm PL011 UART.
#pragma once

#include <stdint.h>

#include "uart/pl011_registers.h"
#include "uefi/console.h"

class Uart_pl011 : public Console, private Pl011_registers {
public:
  // input_clock in Hz; 0 leaves the baud rate as the firmware set it.
  explicit Uart_pl011(uint32_t input_clock) : _input_clock(input_clock) {}
  ~Uart_pl011() override {}

  bool bring_up(Mmio_register_block *regs) override;
  void shut_down() override;
  // The transfer mode is not used: the line is always 8N1 with FIFOs on.
  bool set_mode(unsigned long transfer_mode, unsigned long baud) override;
  // The whole data register: receive errors show above bit 7.
  int read_char(bool blocking) override;
  int char_ready() override;
  int write(const char *bytes, size_t count, bool blocking) override;
  bool set_rx_interrupt(bool enable) override;

private:
  void set_baud(unsigned long baud);
  void wait_while_flag(uint32_t flag);

  uint32_t _input_clock;
};
