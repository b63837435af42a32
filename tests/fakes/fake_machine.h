// Host side of the machine-access layer: tests set system register values,
// register fake devices for MMIO ranges, and read back an ordered log of
// every machine event (MMIO accesses, barriers, cache maintenance, SMC calls,
// HVC calls, kernel entries).
#pragma once

#include <stdint.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "hw/machine.h"

namespace Fake {

// Thrown where the loader would spin forever (Machine::stop_forever).
struct Stopped_forever {};

// Thrown once the MMIO accesses exceed Machine::mmio_budget: the loader
// polls a device that never answers, or would run on for good.
struct Mmio_budget_spent {};

// Thrown for an MMIO access that no registered device covers.
struct Unmapped_mmio : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A device model behind an MMIO range; offsets are from the range's base.
class Mmio_device {
public:
  virtual ~Mmio_device() {}
  virtual uint32_t read(uint64_t offset, unsigned width) = 0;
  virtual void write(uint64_t offset, unsigned width, uint32_t value) = 0;
};

struct Event {
  enum Kind {
    Read,
    Write,
    Dsb_sy,
    Dmb_ish,
    Isb,
    Dc_clean,
    Dc_invalidate,
    Dc_clean_range,
    Ic_invalidate_all,
    Smc,
    Hvc,
    Entry
  } kind;
  uint64_t addr = 0;   // MMIO or cache address (a range's first byte), entry address, SMC or HVC x0
  uint32_t value = 0;  // MMIO value; a range's line size
  unsigned width = 0;  // MMIO width in bits
  uint64_t last = 0;   // a range's last byte
};

class Machine {
public:
  static Machine &get();

  // Back to zero registers (but a Cortex-A53's cache type register, with
  // 64-byte lines), no devices, empty log, default handlers.
  void reset();

  void set_sysreg(::Machine::Sysreg reg, uint64_t value) {
    sysregs[static_cast<unsigned>(reg)] = value;
  }
  uint64_t sysreg(::Machine::Sysreg reg) const { return sysregs[static_cast<unsigned>(reg)]; }

  void map(uint64_t base, uint64_t size, Mmio_device *device);
  void unmap(Mmio_device *device);

  std::vector<Event> events;
  // Called for SMC; returns x0. Default: records only, returns 0.
  std::function<uint64_t(uint64_t, uint64_t, uint64_t, uint64_t)> smc_handler;
  // The same for HVC.
  std::function<uint64_t(uint64_t, uint64_t, uint64_t, uint64_t)> hvc_handler;
  // What Machine::stack_pointer reports; 0: the host's own stack.
  uint64_t stack_pointer = 0;
  // MMIO accesses left before Mmio_budget_spent; 0: no bound.
  uint64_t mmio_budget = 0;
  // Called for a kernel entry. Default: records only and returns.
  std::function<void(uint64_t)> entry_handler;

  // Counts one access against mmio_budget (the firmware's key polls count too).
  void spend_budget();

  // Dispatch, used by the fake layer itself.
  uint32_t mmio_read(uint64_t addr, unsigned width);
  void mmio_write(uint64_t addr, unsigned width, uint32_t value);

private:
  struct Mapping {
    uint64_t base, size;
    Mmio_device *device;
  };
  std::vector<Mapping> mappings;
  uint64_t sysregs[static_cast<unsigned>(::Machine::Sysreg::Count)] = {};
};

// Resets the fake machine when constructed and when destroyed.
struct Machine_reset {
  Machine_reset() { Machine::get().reset(); }
  ~Machine_reset() { Machine::get().reset(); }
};

}  // namespace Fake
