// One line per check ("[ok]   name" or "[FAIL] name: why") and the count
// of failures for the verdict.
#pragma once

namespace kernel {

// Records and prints one check. The detail text is printed for a failed
// check only. Returns ok.
bool check(bool ok, const char *name, const char *detail_fmt = "", ...)
    __attribute__((format(printf, 3, 4)));
// A note that is not a check.
void note(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

unsigned checks_run();
unsigned checks_failed();

}  // namespace kernel
