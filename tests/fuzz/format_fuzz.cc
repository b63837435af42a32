// Differential target: the runtime's vsnprintf against the host C library's
// on the same format, arguments and buffer size. Any difference in the
// result or in the characters written is a finding.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "rt/format.h"
#include "support/format_input.h"
#include "support/harness.h"

namespace {

using Fn = int (*)(char *, size_t, const char *, va_list);

// Every argument travels as a 64-bit slot: on x86-64 int, long and pointer
// arguments share the same register and stack slots, so both formatters read
// the same values whatever types the conversions ask for.
int call(Fn fn, char *buf, size_t size, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int r = fn(buf, size, fmt, ap);
  va_end(ap);
  return r;
}

int format_with(Fn fn, const Fuzz::Format_case &c, std::vector<char> &buf) {
  const uint64_t *a = c.args;
  char *b = c.buffer_size ? buf.data() : nullptr;
  return call(fn, b, c.buffer_size, c.format.c_str(), a[0], a[1], a[2], a[3], a[4], a[5], a[6],
              a[7], a[8], a[9], a[10], a[11], a[12], a[13], a[14], a[15], a[16], a[17], a[18],
              a[19], a[20], a[21], a[22], a[23]);
}

int host_vsnprintf(char *buf, size_t size, const char *fmt, va_list ap) {
  return ::vsnprintf(buf, size, fmt, ap);
}

std::string shown(const std::vector<char> &buf, int r, size_t size) {
  if (!size)
    return "(no buffer)";
  size_t n = r < 0 ? 0 : std::min(static_cast<size_t>(r), size - 1);
  return std::string(buf.data(), n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Fuzz::Format_case c;
  if (!Fuzz::decode_format_case(data, size, &c))
    return -1;  // not in the compared subset: keep it out of the corpus

  std::vector<char> ours(c.buffer_size, 0x55), host(c.buffer_size, 0x55);
  int r_ours = format_with(rt::vsnprintf, c, ours);
  int r_host = format_with(host_vsnprintf, c, host);

  bool same = r_ours == r_host;
  if (same && c.buffer_size) {
    size_t n = std::min(static_cast<size_t>(r_host < 0 ? 0 : r_host), c.buffer_size - 1);
    same = memcmp(ours.data(), host.data(), n + 1) == 0;  // the NUL included
  }
  if (!same)
    Fuzz::finding("vsnprintf differs for format \"" + c.format + "\", size " +
                      std::to_string(c.buffer_size) + ": ours " + std::to_string(r_ours) + " \"" +
                      shown(ours, r_ours, c.buffer_size) + "\", host " + std::to_string(r_host) +
                      " \"" + shown(host, r_host, c.buffer_size) + "\"",
                  "");
  return 0;
}
