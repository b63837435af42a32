// The Arm PL011's registers (byte offsets with a register shift of 0) and
// the flag register's bits: the driver's and the device model's one list.
#pragma once

#include <stdint.h>

struct Pl011_registers {
  enum : unsigned {
    Dr = 0x00,
    Ecr = 0x04,
    Fr = 0x18,
    Ibrd = 0x24,
    Fbrd = 0x28,
    Lcr_h = 0x2c,
    Cr = 0x30,
    Imsc = 0x38,
    Icr = 0x44,
  };
  enum : uint32_t { Fr_busy = 0x08, Fr_rx_empty = 0x10, Fr_tx_full = 0x20 };
};
