// Register model of a 16550-compatible UART for host tests. Registers are 8
// bits wide; register n sits at offset n << shift. Registers 0 and 1 are the
// divisor latch while LCR bit 0x80 is set. Line status is computed from the
// model: data ready from `rx`, holding register empty until `tx_room` bytes
// were taken, transmitter empty unless the transmitter is stuck.
#pragma once

#include <stdint.h>

#include <deque>
#include <limits>
#include <string>
#include <vector>

#include "fakes/register_device.h"

namespace Fake {

class Uart_16550 : public Register_device {
public:
  // clang-format off
  enum : unsigned { Rbr = 0, Thr = 0, Dll = 0, Ier = 1, Dlm = 1, Iir = 2, Fcr = 2,
                    Lcr = 3, Mcr = 4, Lsr = 5, Msr = 6, Scr = 7 };
  enum : uint8_t { Lcr_dlab = 0x80, Lsr_data_ready = 0x01, Lsr_thr_empty = 0x20,
                   Lsr_tx_empty = 0x40 };
  // clang-format on

  explicit Uart_16550(unsigned shift = 0) : Register_device("16550", 8, 8, shift) {}

  void receive(const std::string &bytes) { rx.insert(rx.end(), bytes.begin(), bytes.end()); }
  uint16_t divisor() const { return static_cast<uint16_t>(dlm << 8 | dll); }

  // Bytes written to THR (not to the divisor latch).
  std::string transmitted;
  // Answers a prompt: each time the transmitted text ends with `prompt`,
  // the `answer` bytes arrive (as a person at the terminal would type
  // them). Several prompts may be answered.
  void answer(const std::string &prompt, const std::string &answer) {
    answers.push_back({prompt, answer});
  }
  // Bytes still to be read from RBR.
  std::deque<uint8_t> rx;
  // Bytes the transmitter takes before THR stays full (and the transmitter
  // busy) for good; 0 makes it full from the start.
  uint64_t tx_room = std::numeric_limits<uint64_t>::max();
  // The transmitter never empties: LSR transmitter empty stays clear.
  bool tx_never_idle = false;
  // THR writes that found the holding register full; the bytes are lost.
  unsigned long tx_dropped = 0;

  // Registers hold what was last written.
  uint8_t dll = 0, dlm = 0, ier = 0, lcr = 0, mcr = 0, fcr = 0, scr = 0;
  uint8_t msr = 0;
  unsigned long lsr_reads = 0, rbr_reads = 0;

protected:
  uint32_t read_reg(unsigned reg, unsigned width) override;
  void write_reg(unsigned reg, unsigned width, uint32_t value) override;

private:
  uint8_t line_status() const;
  struct Answer {
    std::string prompt, bytes;
  };
  std::vector<Answer> answers;
  bool latch() const { return lcr & Lcr_dlab; }
};

}  // namespace Fake
