#include "fakes/fake_uart_16550.h"

namespace Fake {

uint8_t Uart_16550::line_status() const {
  uint8_t lsr = 0;
  if (!rx.empty())
    lsr |= Lsr_data_ready;
  if (tx_room != 0) {
    lsr |= Lsr_thr_empty;
    if (!tx_never_idle)
      lsr |= Lsr_tx_empty;
  }
  return lsr;
}

uint32_t Uart_16550::read_reg(unsigned reg, unsigned width) {
  switch (reg) {
  case Rbr: {
    if (latch())
      return dll;
    ++rbr_reads;
    if (rx.empty())
      return 0;
    uint8_t c = rx.front();
    rx.pop_front();
    return c;
  }
  case Ier: return latch() ? dlm : ier;
  case Iir: return 0x01 | (fcr & 0x01 ? 0xc0 : 0);  // no interrupt pending
  case Lcr: return lcr;
  case Mcr: return mcr;
  case Lsr: ++lsr_reads; return line_status();
  case Msr: return msr;
  case Scr: return scr;
  }
  throw reject("read", reg, width);
}

void Uart_16550::write_reg(unsigned reg, unsigned width, uint32_t value) {
  uint8_t v = static_cast<uint8_t>(value);
  switch (reg) {
  case Thr:
    if (latch()) {
      dll = v;
    } else if (tx_room == 0) {  // a full holding register drops the byte
      ++tx_dropped;
    } else {
      transmitted.push_back(static_cast<char>(v));
      for (const Answer &a : answers)
        if (!a.prompt.empty() && transmitted.size() >= a.prompt.size() &&
            transmitted.compare(transmitted.size() - a.prompt.size(), a.prompt.size(), a.prompt) ==
                0)
          receive(a.bytes);
      if (tx_room != std::numeric_limits<uint64_t>::max())
        --tx_room;
    }
    return;
  case Ier: (latch() ? dlm : ier) = v; return;
  case Fcr: fcr = v; return;
  case Lcr: lcr = v; return;
  case Mcr: mcr = v; return;
  case Scr: scr = v; return;
  }
  throw reject("write", reg, width);
}

}  // namespace Fake
