// The state a loader keeps between calls, put back to what a loader that has
// just started finds: one place for every global, so that each test, fuzz
// input and benchmark run starts from the same loader.
#pragma once

namespace Fake {

// Resets every loader global (the RAM and regions lists, the module
// information and placement state, the kernel UART and the written ranges,
// the boot arguments, the selected platform and the built-in table, the
// built-in platforms, the firmware support, the zstd decoder's workspace,
// the UEFI console's pending key, the output layer's error number and
// buffered text) and the host seams' state (the image fake, the fake
// machine). The console stays where it is: it belongs to the test
// (Console_capture) or the fuzz harness.
//
// Left alone on purpose: scratch that the loader fills before each use (the
// placement's run tables, startup's per-node tables, the mailbox buffer,
// the lists' storage) and the runtime's exit-time list
// (the loader never exits; only the target's static objects register).
void reset_loader_state();

// Resets when made and when gone; declare it before everything that sets
// loader state (a platform scope, a firmware), so that it is made first and
// undone last.
struct Loader_state_reset {
  Loader_state_reset() { reset_loader_state(); }
  ~Loader_state_reset() { reset_loader_state(); }
  Loader_state_reset(const Loader_state_reset &) = delete;
  Loader_state_reset &operator=(const Loader_state_reset &) = delete;
};

}  // namespace Fake
