/*
 * Keeps the tally behind the verdict: check() raises the two counters, which start at zero and are
 * never reset, and the accessors read them back.
 */
#include "report.h"

#include "print.h"

namespace kernel {
namespace {

unsigned run;
unsigned failed;

// lead, then the formatted text, then the line's end.
void print_line(const char *lead, const char *fmt, va_list args) {
  guest::print("%s", lead);
  guest::vprint(fmt, args);
  guest::print("\n");
}

}  // namespace

bool check(bool ok, const char *name, const char *detail_fmt, ...) {
  ++run;
  if (ok) {
    guest::print("[ok]   %s\n", name);
    return true;
  }
  ++failed;
  guest::print("[FAIL] %s", name);
  va_list args;
  va_start(args, detail_fmt);
  // With the default empty detail the colon is dropped, so the line ends right after the name.
  print_line(detail_fmt[0] ? ": " : "", detail_fmt, args);
  va_end(args);
  return false;
}

void note(const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  print_line("       ", fmt, args);
  va_end(args);
}

unsigned checks_run() { return run; }
unsigned checks_failed() { return failed; }

}  // namespace kernel
