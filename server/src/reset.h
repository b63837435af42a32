// The machine's reset for the paths that give up (panic and the reboot
// prompt): the selected board's reset, a stop forever without one. The
// platform layer defines it, so giving up needs nothing of the platform
// interface.
#pragma once

[[noreturn]] void reset_machine();
