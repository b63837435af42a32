// Recognising the CPU by MIDR_EL1 with variant and revision cleared.
#pragma once

#include <stdint.h>

#include "hw/machine.h"

namespace Cpu_id {

constexpr uint32_t mask = 0xff0ffff0;
constexpr uint32_t cortex_a53 = 0x410fd030;
constexpr uint32_t cortex_a72 = 0x410fd080;
constexpr uint32_t cortex_a76 = 0x410fd0b0;

inline uint32_t current() {
  return static_cast<uint32_t>(Machine::read_sysreg(Machine::Sysreg::Midr_el1)) & mask;
}

}  // namespace Cpu_id
