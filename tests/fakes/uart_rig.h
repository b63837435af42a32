// A serial driver on a register model: the model mapped at base, the
// driver's register block, and, unless the test brings the driver up
// itself, the driver brought up with the machine's event log and the
// model's count of status reads (status_reads) cleared, so that a test sees
// only its own accesses.
#pragma once

#include <stdint.h>

#include "fakes/fake_machine.h"
#include "uart/mmio_register_block.h"

namespace Fake {

template <class Device, class Driver, unsigned long Device::*status_reads> struct Uart_rig {
  template <class... Driver_args>
  Uart_rig(uint64_t base, unsigned shift, bool bring_up, Driver_args... driver_args)
      : dev(shift), regs(base, static_cast<uint8_t>(shift)), uart(driver_args...) {
    dev.attach(base);
    if (bring_up) {
      uart.bring_up(&regs);
      Machine::get().events.clear();
      dev.*status_reads = 0;
    }
  }
  Machine_reset reset;
  Device dev;
  Mmio_register_block regs;
  Driver uart;
};

}  // namespace Fake
