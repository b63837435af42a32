// The loader's decompression checks its own invariants with assert_fail,
// which the loader turns into its fatal path; in the program a failed check
// is a bug in the tool and ends it with the same report.
#include <stdio.h>
#include <stdlib.h>

#include "panic.h"

void assert_fail(const char *expr, const char *file, unsigned line, const char *function) {
  fprintf(stderr, "bootimage: %s:%u: %s: Assertion `%s' failed.\n", file, line, function, expr);
  abort();
}
