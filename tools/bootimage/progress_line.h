// The progress line of a long build: on standard error, when that is a
// terminal and the image is over 64 MiB; nothing otherwise.
#pragma once

#include <stdint.h>

#include <chrono>
#include <ostream>
#include <string>

namespace bootimage {

constexpr uint64_t progress_threshold = uint64_t(64) << 20;

class Progress_line {
public:
  // shown: whether to print at all (a terminal, a large image).
  Progress_line(std::ostream &err, const std::string &what, bool shown)
      : err(err), what(what), shown(shown) {}
  // Redraws the line at most ten times a second; the last call (done ==
  // total) ends it.
  void update(uint64_t done, uint64_t total);

private:
  std::ostream &err;
  std::string what;
  bool shown;
  bool ended = false;
  std::chrono::steady_clock::time_point last{};
};

}  // namespace bootimage
