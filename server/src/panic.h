// The one way to give up: the message, the reboot prompt, a key, a reset
// through the current platform. None of these return.
#pragma once

[[noreturn]] void panic(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void assert_fail(const char *expr, const char *file, unsigned line,
                              const char *function);
[[noreturn]] void reboot_prompt();

namespace rt {
// The code is not used: every exit ends in the reboot prompt.
[[noreturn]] void exit(int code);
}  // namespace rt
