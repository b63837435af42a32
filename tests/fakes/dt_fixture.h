// Device tree fixtures: every tests/**/*.dts is compiled into a blob under
// DT_FIXTURE_DIR, at its path below tests/ (defined for the test binary only).
#pragma once

#include <stdint.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace Fake {

// The blob compiled from tests/<path>.dts; empty when it cannot be read.
inline std::vector<uint8_t> read_dt_fixture(const std::string &path) {
  std::ifstream in(std::string(DT_FIXTURE_DIR) + "/" + path + ".dtb", std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace Fake
