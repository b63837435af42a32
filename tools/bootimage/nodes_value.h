// The "nodes" attribute value as the loader parses it: ':'-separated
// segments, each a decimal number A or a range A-B (either number may be
// missing and counts as 0; leading zeros are fine).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace bootimage {

// Empty when the loader accepts every segment of value; otherwise the reason.
// Numbers above 4294967295 are refused: the loader would silently wrap them.
std::string nodes_value_problem(std::string_view value);

// Whether the loader takes a module with this value for node: the first
// segment that holds it decides; an invalid segment before it ends the
// search with no.
bool nodes_value_serves(std::string_view value, uint32_t node);

// The ranges of a valid value that serve no node (A above B), one message each.
std::vector<std::string> nodes_value_warnings(std::string_view value);

}  // namespace bootimage
