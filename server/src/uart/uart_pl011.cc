#include "uart/uart_pl011.h"

#include "uart/mmio_register_block.h"

namespace {

enum : uint32_t {
  Cr_uart_tx_rx_enable = 0x301,
  Lcr_h_8n1 = 0x60,
  Lcr_h_8n1_fifos = 0x70,
  Imsc_rx = 0x10 | 0x40,  // receive and receive timeout
};

// A status wait that finds the condition still pending after this many flag
// reads carries on as if it had been met.
constexpr unsigned long status_read_bound = 3000001;

constexpr unsigned long bring_up_baud = 115200;

}  // namespace

void Uart_pl011::wait_while_flag(uint32_t flag) {
  for (unsigned long reads = 0; reads < status_read_bound; ++reads)
    if (!(_regs->read32(Fr) & flag))
      return;
}

void Uart_pl011::set_baud(unsigned long baud) {
  // Divisor in 1/64ths: the product wraps in 32 bits like the hardware's own
  // arithmetic would; a baud rate of 0 gives divisor 0 instead of a trap.
  uint32_t scaled_clock = _input_clock * 4u;
  uint32_t divisor = baud ? static_cast<uint32_t>(scaled_clock / baud) : 0;
  _regs->write32(Fbrd, divisor & 0x3f);
  _regs->write32(Ibrd, divisor >> 6);
}

bool Uart_pl011::bring_up(Mmio_register_block *regs) {
  _regs = regs;
  _regs->write32(Cr, Cr_uart_tx_rx_enable);
  if (_input_clock)
    set_baud(bring_up_baud);
  _regs->write32(Lcr_h, Lcr_h_8n1);
  _regs->write32(Imsc, 0);
  wait_while_flag(Fr_busy);
  return true;
}

void Uart_pl011::shut_down() {
  _regs->write32(Imsc, 0);
  _regs->write32(Icr, 0xffff);
  _regs->write32(Cr, 0);
}

bool Uart_pl011::set_mode(unsigned long, unsigned long baud) {
  // The baud and line control registers only take effect while disabled.
  uint32_t saved_cr = _regs->read32(Cr);
  _regs->write32(Cr, 0);
  if (_input_clock)
    set_baud(baud);
  _regs->write32(Lcr_h, Lcr_h_8n1_fifos);
  _regs->write32(Cr, saved_cr);
  return true;
}

int Uart_pl011::char_ready() { return !(_regs->read32(Fr) & Fr_rx_empty); }

int Uart_pl011::read_char(bool blocking) {
  while (!char_ready())
    if (!blocking)
      return -1;
  uint32_t data = _regs->read32(Dr);
  _regs->write32(Ecr, 0xff);
  return static_cast<int>(data);
}

int Uart_pl011::write(const char *bytes, size_t count, bool blocking) {
  for (size_t i = 0; i < count; ++i) {
    if (!blocking && (_regs->read32(Fr) & Fr_tx_full))
      return static_cast<int>(i);
    wait_while_flag(Fr_tx_full);
    _regs->write32(Dr, static_cast<uint8_t>(bytes[i]));
  }
  if (blocking)
    wait_while_flag(Fr_busy);
  return static_cast<int>(count);
}

bool Uart_pl011::set_rx_interrupt(bool enable) {
  _regs->write32(Icr, 0xffaf);
  _regs->write32(Ecr, 0xff);
  uint32_t mask = _regs->read32(Imsc);
  _regs->write32(Imsc, enable ? mask | Imsc_rx : mask & ~uint32_t{Imsc_rx});
  return true;
}
