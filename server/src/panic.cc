/*
 * Every way of giving up here prints its message, then funnels into reboot_prompt(), which waits
 * for a key and resets the machine.
 */
#include "panic.h"

#include <stdarg.h>

#include "reset.h"
#include "uefi/output.h"

void reboot_prompt() {
  rt::printf("\n\e[1mKey press reboots...\e[m\n");
  rt::wait_for_key();
  rt::printf("Rebooting.\n\n");
  // Flushed before the reset, which would otherwise lose output still buffered.
  rt::fflush_stdout();
  reset_machine();
}

void panic(const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  rt::vprintf(fmt, args);
  va_end(args);
  rt::printf("\n");
  reboot_prompt();
}

void assert_fail(const char *expr, const char *file, unsigned line, const char *function) {
  rt::printf("%s:%d: %s: Assertion `%s' failed.\n", file, line, function ? function : "?function?",
             expr);
  panic("Assertion");
}

namespace rt {
void exit(int) { reboot_prompt(); }
}  // namespace rt
