// Console on a 16550-compatible UART (such as the SoC's auxiliary mini UART).
#pragma once

#include <stdint.h>

#include "uefi/console.h"

class Uart_16550 : public Console {
public:
  // Passed to set_mode as transfer mode or baud rate: leave that setting.
  static constexpr unsigned long unchanged = 0x1000000;

  // divisor_base / baud is the baud divisor (0: never write the divisor);
  // modem_control and fifo_control are ORed into MCR and FCR at bring-up,
  // interrupt_enable is written to IER.
  Uart_16550(uint64_t divisor_base, uint8_t modem_control, uint8_t interrupt_enable,
             uint8_t fifo_control)
      : _divisor_base(divisor_base), _modem_control(modem_control),
        _interrupt_enable(interrupt_enable), _fifo_control(fifo_control) {}
  ~Uart_16550() override {}

  bool bring_up(Mmio_register_block *regs) override;
  void shut_down() override;
  // transfer_mode is a line control value (3: 8N1).
  bool set_mode(unsigned long transfer_mode, unsigned long baud) override;
  int read_char(bool blocking) override;
  int char_ready() override;
  int write(const char *bytes, size_t count, bool blocking) override;
  // Returns whether the receive interrupt was enabled before.
  bool set_rx_interrupt(bool enable) override;

private:
  void wait_for_line_status(uint8_t bit, unsigned long bound);
  // Saves IER and turns the device's interrupt sources off.
  uint8_t mask_interrupts();

  uint64_t _divisor_base;
  uint8_t _modem_control;
  uint8_t _interrupt_enable;
  uint8_t _fifo_control;
};
