#include "fakes/fake_pl011.h"

namespace Fake {

void Pl011::receive(const std::string &bytes, uint32_t errors) {
  // 'A' (0x41) with errors 2 is queued as 0x241.
  for (unsigned char c : bytes)
    rx.push_back(c | ((errors & 0xf) << 8));
}

uint32_t Pl011::flags() const {
  uint32_t fr = 0;
  if (tx_room == 0)
    fr |= Fr_tx_full | Fr_busy;
  if (tx_never_idle)
    fr |= Fr_busy;
  if (rx.empty())
    fr |= Fr_rx_empty;
  return fr;
}

uint32_t Pl011::read_reg(unsigned reg, unsigned width) {
  switch (reg) {
  case Dr: {
    if (rx.empty())
      return 0;
    uint32_t v = rx.front();
    rx.pop_front();
    rsr = (v >> 8) & 0xf;
    return v;
  }
  case Ecr: return rsr;
  case Fr: ++fr_reads; return flags();
  case Ibrd: return ibrd;
  case Fbrd: return fbrd;
  case Lcr_h: return lcr_h;
  case Cr: return cr;
  case Imsc: return imsc;
  }
  throw reject("read", reg, width);
}

void Pl011::write_reg(unsigned reg, unsigned width, uint32_t value) {
  switch (reg) {
  case Dr:
    // A full FIFO drops the byte, as the hardware does.
    if (tx_room == 0) {
      ++tx_dropped;
      return;
    }
    transmitted.push_back(static_cast<char>(value & 0xff));
    if (tx_room != std::numeric_limits<uint64_t>::max())
      --tx_room;
    return;
  case Ecr:
    rsr = 0;
    ecr_writes.push_back(value);
    return;
  case Ibrd: ibrd = value; return;
  case Fbrd: fbrd = value; return;
  case Lcr_h: lcr_h = value; return;
  case Cr: cr = value; return;
  case Imsc: imsc = value; return;
  case Icr: icr_writes.push_back(value); return;
  }
  throw reject("write", reg, width);
}

}  // namespace Fake
