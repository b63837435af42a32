// Group 4: the loader's size (from the target build) and its stack
// high-water mark in a whole boot on the host.
#pragma once

#include <string>

namespace bench {

// target_dir: the target build (bootstrap.so, bootstrap.efi).
void run_footprint_group(const std::string &target_dir);

}  // namespace bench
