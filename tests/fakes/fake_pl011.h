// Register model of an Arm PL011 UART for host tests. Registers are 32 bits
// wide; the window is 4 KiB << shift. Flags are computed from the model:
// receive FIFO empty from `rx`, transmit FIFO full once `tx_room` bytes were
// taken, busy while the transmitter is stuck.
#pragma once

#include <stdint.h>

#include <deque>
#include <limits>
#include <string>
#include <vector>

#include "fakes/register_device.h"
#include "uart/pl011_registers.h"

namespace Fake {

class Pl011 : public Register_device, public Pl011_registers {
public:
  explicit Pl011(unsigned shift = 0) : Register_device("PL011", 0x1000, 32, shift) {}

  // Queues received bytes; `errors` (DR bits 8-11: framing, parity, break,
  // overrun) go with each of them.
  void receive(const std::string &bytes, uint32_t errors = 0);

  // Bytes written to DR.
  std::string transmitted;
  // Data register values still to be read (byte | errors << 8).
  std::deque<uint32_t> rx;
  // Bytes the transmit FIFO takes before it reports full (and busy) for
  // good; 0 makes it full from the start.
  uint64_t tx_room = std::numeric_limits<uint64_t>::max();
  // The transmitter never finishes: FR busy stays set.
  bool tx_never_idle = false;
  // DR writes that found the FIFO full; the bytes are lost.
  unsigned long tx_dropped = 0;

  // Registers hold what was last written, unmasked.
  uint32_t ibrd = 0, fbrd = 0, lcr_h = 0, cr = 0, imsc = 0;
  // Error flags latched by the last DR read, cleared by any ECR write.
  uint32_t rsr = 0;
  std::vector<uint32_t> icr_writes, ecr_writes;
  unsigned long fr_reads = 0;

protected:
  uint32_t read_reg(unsigned reg, unsigned width) override;
  void write_reg(unsigned reg, unsigned width, uint32_t value) override;

private:
  uint32_t flags() const;
};

}  // namespace Fake
