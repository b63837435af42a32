// Ends an emulator run with a status code (Arm semihosting SYS_EXIT with
// ADP_Stopped_ApplicationExit). Needs QEMU's
// -semihosting-config enable=on,target=native; without it the HLT
// instruction traps.
#pragma once

namespace guest {

[[noreturn]] void semihosting_exit(unsigned code);

}  // namespace guest
