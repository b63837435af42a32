/*
 * Asks the emulator to end the run, passing the exit code in a two-word block.
 */
#include "semihosting.h"

#include <stdint.h>

namespace guest {

void semihosting_exit(unsigned code) {
  static volatile uint64_t block[2];
  block[0] = 0x20026;  // ADP_Stopped_ApplicationExit
  block[1] = code;
  register uint64_t op asm("x0") = 0x18;  // SYS_EXIT
  register uint64_t arg asm("x1") = reinterpret_cast<uint64_t>(&block[0]);
  asm volatile("hlt #0xf000" ::"r"(op), "r"(arg) : "memory");
  // Keeps the function from returning even if execution continues after the HLT.
  for (;;)
    asm volatile("wfe");
}

}  // namespace guest
