// The output layer: formatted output on a line-buffered standard output and
// an unbuffered standard error, both written to current_console with a
// carriage return before every line feed; and the key wait.
#pragma once

#include <stdarg.h>
#include <stddef.h>

class Console;

namespace rt {

int printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
int vprintf(const char *fmt, va_list args);
// Standard error, unbuffered.
int eprintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Writes what standard output holds that no line feed has flushed yet.
void fflush_stdout();

// Descriptor 1 or 2: returns count; any other descriptor: -1 and
// error_number 9. Without a console the bytes are discarded (returns count).
long write(int fd, const void *bytes, size_t count);
extern int error_number;

// The next character from current_console, or -1 when there is none.
int wait_for_key();

Console *get_console();
void set_console(Console *console);

}  // namespace rt
