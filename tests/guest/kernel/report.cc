/*
 * Prints check results as they arrive and keeps the totals for the verdict in two file-wide
 * counters.
 */
#include "report.h"

#include "print.h"

namespace kernel {
namespace {

unsigned run;
unsigned failed;

}  // namespace

bool check(bool ok, const char *name, const char *detail_fmt, ...) {
  ++run;
  if (ok) {
    guest::print("[ok]   %s\n", name);
    return true;
  }
  ++failed;
  guest::print("[FAIL] %s", name);
  // With no detail text the line ends after the name, without a colon.
  if (detail_fmt[0]) {
    guest::print(": ");
    va_list args;
    va_start(args, detail_fmt);
    guest::vprint(detail_fmt, args);
    va_end(args);
  }
  guest::print("\n");
  return false;
}

void note(const char *fmt, ...) {
  guest::print("       ");
  va_list args;
  va_start(args, fmt);
  guest::vprint(fmt, args);
  va_end(args);
  guest::print("\n");
}

unsigned checks_run() { return run; }
unsigned checks_failed() { return failed; }

}  // namespace kernel
