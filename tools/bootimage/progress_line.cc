/*
 * Redraws one terminal line by starting it with a carriage return, and ends it with a newline once
 * done reaches total.
 */
#include "bootimage/progress_line.h"

#include <stdio.h>

namespace bootimage {

void Progress_line::update(uint64_t done, uint64_t total) {
  if (!shown || ended)
    return;
  auto now = std::chrono::steady_clock::now();
  bool last_call = done >= total;
  // The last call is exempt from the time limit; otherwise the final 100% could be dropped.
  if (!last_call && now - last < std::chrono::milliseconds(100))
    return;
  last = now;
  char line[160];
  snprintf(line, sizeof line, "\rbootimage: writing %s: %llu of %llu MiB (%u%%)", what.c_str(),
           static_cast<unsigned long long>(done >> 20),
           static_cast<unsigned long long>(total >> 20),
           total ? static_cast<unsigned>(done * 100 / total) : 100u);
  err << line;
  if (last_call) {
    err << "\n";
    ended = true;
  }
  err.flush();
}

}  // namespace bootimage
