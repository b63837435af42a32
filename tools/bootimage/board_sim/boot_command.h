// `bootimage boot IMAGE [--board BOARD] [--cmdline TEXT] [--json]` and
// `bootimage boot --list-boards`, and the simulated boot verify makes.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <ostream>
#include <string>
#include <vector>

#include "bootimage/board_sim/board_sim.h"
#include "bootimage/option_parser.h"

namespace board_sim {

// The boot in a child process, so that whatever the loader does to the
// simulated machine (a write to memory the host cannot give it, say) ends
// only that process; the child's result comes back through a pipe.
Boot_result boot_isolated(const Board &board, const uint8_t *file, size_t size,
                          const std::string *cmdline = nullptr);

// The options of the command.
extern const std::vector<bootimage::Option_spec> boot_options;

// The command; exit status 0 when the kernel would be started, 1 when the
// loader would stop. An image that cannot be simulated throws Error, wrong
// usage Usage_error (the command line tells them).
int boot_command(const std::vector<std::string> &args, std::ostream &out);

// The board named, or Error naming the boards there are.
const Board &board_named(const std::string &name);

}  // namespace board_sim
