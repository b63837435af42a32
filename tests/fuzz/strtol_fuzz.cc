// Differential target: the runtime's strtoul and strtol against the host C
// library's (C locale) on the same text and base. A different value or end
// position is a finding. Input: a base byte, then the text.
#include <stdlib.h>

#include <string>

#include "rt/stdlib.h"
#include "support/harness.h"

namespace {

// Base 0 or 2 to 36: the bases whose results the C standard defines.
int base_of(uint8_t b) {
  int base = b % 37;
  return base == 1 ? 0 : base;
}

template <class T> void compare(const char *what, const std::string &text, int base, T ours,
                                const char *ours_end, T host, const char *host_end) {
  if (ours == host && ours_end == host_end)
    return;
  Fuzz::finding(std::string(what) + " differs for \"" + text + "\" base " + std::to_string(base) +
                    ": ours " + std::to_string(ours) + " end +" +
                    std::to_string(ours_end - text.c_str()) + ", host " + std::to_string(host) +
                    " end +" + std::to_string(host_end - text.c_str()),
                "");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Fuzz::Input in(data, size);
  int base = base_of(in.byte());
  std::string text = in.text();
  const char *s = text.c_str();

  char *ours_end, *host_end;
  unsigned long u_ours = rt::strtoul(s, &ours_end, base);
  unsigned long u_host = ::strtoul(s, &host_end, base);
  compare("strtoul", text, base, u_ours, ours_end, u_host, host_end);

  long l_ours = rt::strtol(s, &ours_end, base);
  long l_host = ::strtol(s, &host_end, base);
  compare("strtol", text, base, l_ours, ours_end, l_host, host_end);

  // Without an end pointer the value is the same.
  if (rt::strtoul(s, nullptr, base) != u_host || rt::strtol(s, nullptr, base) != l_host)
    Fuzz::finding("result depends on the end pointer for \"" + text + "\"", "");
  return 0;
}
