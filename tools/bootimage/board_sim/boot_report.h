// A simulated boot as a reader sees it: the summary after the console, and
// the same as one JSON document (also how the tool's child process hands a
// boot back).
#pragma once

#include <nlohmann/json.hpp>
#include <ostream>

#include "bootimage/board_sim/board_sim.h"

namespace board_sim {

nlohmann::json to_json(const Boot_result &r);
Boot_result from_json(const nlohmann::json &j);

// Where everything lands, the descriptors, the entries, the warnings and
// the verdict, for a person.
void print_summary(const Board &board, const Boot_result &r, std::ostream &out);

}  // namespace board_sim
