#include "uart/uart_16550.h"

#include "uart/mmio_register_block.h"

namespace {

// Register numbers; 0 and 1 are the divisor latch while Lcr_dlab is set.
enum : unsigned {
  Rbr = 0,  // receive buffer (read), transmit holding (write)
  Thr = 0,
  Dll = 0,
  Ier = 1,
  Dlm = 1,
  Iir = 2,  // interrupt identification (read), FIFO control (write)
  Fcr = 2,
  Lcr = 3,
  Mcr = 4,
  Lsr = 5,
  Msr = 6,
};

enum : uint8_t {
  Ier_all_sources = 0x0f,  // receive, transmit, line and modem status
  Ier_rx = 0x01,
  Fcr_enable = 0x01,
  Lcr_8n1 = 0x03,
  Lcr_dlab = 0x80,
  Mcr_dtr_rts = 0x03,
  Mcr_shut_down = 0x06,
  Lsr_data_ready = 0x01,
  Lsr_thr_empty = 0x20,
  Lsr_tx_empty = 0x40,
};

// Line status reads after which a wait carries on as if the condition held.
constexpr unsigned long thr_empty_bound = 3000001;
constexpr unsigned long tx_empty_bound = 5000001;
constexpr unsigned long drain_bound = 5000001;

}  // namespace

void Uart_16550::wait_for_line_status(uint8_t bit, unsigned long bound) {
  for (unsigned long reads = 0; reads < bound; ++reads)
    if (_regs->read8(Lsr) & bit)
      return;
}

uint8_t Uart_16550::mask_interrupts() {
  uint8_t saved = _regs->read8(Ier);
  _regs->write8(Ier, saved & ~Ier_all_sources);
  return saved;
}

bool Uart_16550::bring_up(Mmio_register_block *regs) {
  _regs = regs;
  _regs->write8(Ier, _interrupt_enable);
  _regs->write8(Mcr, _modem_control | Mcr_dtr_rts);
  _regs->write8(Fcr, _fifo_control | Fcr_enable);
  _regs->write8(Lcr, Lcr_8n1);
  // Reading these clears pending modem, interrupt, data and line status.
  _regs->read8(Msr);
  _regs->read8(Iir);
  _regs->read8(Rbr);
  _regs->read8(Lsr);
  // Drop whatever is still in the receive FIFO; the last allowed status read
  // only ends the loop.
  for (unsigned long reads = 1; _regs->read8(Lsr) & Lsr_data_ready; ++reads) {
    if (reads == drain_bound)
      break;
    _regs->read8(Rbr);
  }
  return true;
}

void Uart_16550::shut_down() {
  _regs->write8(Mcr, Mcr_shut_down);
  _regs->write8(Fcr, 0);
  _regs->write8(Lcr, 0);
  _regs->write8(Ier, 0);
}

bool Uart_16550::set_mode(unsigned long transfer_mode, unsigned long baud) {
  uint8_t lcr = _regs->read8(Lcr);
  if (baud != unchanged && _divisor_base) {
    uint64_t divisor = baud ? _divisor_base / baud : 0;
    _regs->write8(Lcr, lcr | Lcr_dlab);
    _regs->write8(Dll, divisor & 0xff);
    _regs->write8(Dlm, (divisor >> 8) & 0xff);
    _regs->write8(Lcr, lcr);
  }
  if (transfer_mode != unchanged)
    _regs->write8(Lcr, transfer_mode & 0x7f);
  return true;
}

int Uart_16550::char_ready() { return _regs->read8(Lsr) & Lsr_data_ready; }

int Uart_16550::read_char(bool blocking) {
  if (!blocking && !char_ready())
    return -1;
  uint8_t saved_ier = mask_interrupts();
  while (!(_regs->read8(Lsr) & Lsr_data_ready)) {
  }
  uint8_t c = _regs->read8(Rbr);
  _regs->write8(Ier, saved_ier);
  return c;
}

int Uart_16550::write(const char *bytes, size_t count, bool blocking) {
  uint8_t saved_ier = mask_interrupts();
  size_t i = 0;
  for (; i < count; ++i) {
    if (!blocking && !(_regs->read8(Lsr) & Lsr_thr_empty))
      break;
    wait_for_line_status(Lsr_thr_empty, thr_empty_bound);
    _regs->write8(Thr, static_cast<uint8_t>(bytes[i]));
  }
  if (blocking)  // a blocking write never stops early
    wait_for_line_status(Lsr_tx_empty, tx_empty_bound);
  _regs->write8(Ier, saved_ier);
  return static_cast<int>(i);
}

bool Uart_16550::set_rx_interrupt(bool enable) {
  uint8_t ier = _regs->read8(Ier);
  _regs->write8(Ier, enable ? ier | Ier_rx : ier & ~Ier_rx);
  return ier & Ier_rx;
}
