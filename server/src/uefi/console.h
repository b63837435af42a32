// The console device interface shared by the UEFI console and the serial
// ports, and the one console that receives all output.
#pragma once

#include <stddef.h>

class Mmio_register_block;

class Console {
public:
  // Virtual slots in this order: bring_up, destructors, shut_down, set_mode,
  // read_char, char_ready, write, ack_interrupt, set_rx_interrupt.
  virtual bool bring_up(Mmio_register_block *regs) = 0;
  virtual ~Console() {}
  virtual void shut_down() = 0;
  virtual bool set_mode(unsigned long transfer_mode, unsigned long baud) = 0;
  // Next character (>= 0), or -1 when none is available and !blocking.
  virtual int read_char(bool blocking) = 0;
  virtual int char_ready() = 0;
  virtual int write(const char *bytes, size_t count, bool blocking) = 0;
  virtual void ack_interrupt() {}
  virtual bool set_rx_interrupt(bool enable) = 0;

protected:
  Mmio_register_block *_regs = nullptr;
};

// Receives all loader output; null discards output and reads no keys.
extern Console *current_console;
