/*
 * Formatted text goes through vformat one character at a time to a sink: the one for standard
 * output gathers bytes in a static buffer, the one for standard error passes each to write at
 * once. eprintf, wait_for_key and set_console flush first, so held text keeps its order, is
 * visible before a wait and reaches the old console.
 */
#include "uefi/output.h"

#include "rt/format.h"
#include "uefi/console.h"

Console *current_console;

namespace rt {

int error_number;

namespace {

constexpr size_t stdout_capacity = 256;
char stdout_buffer[stdout_capacity];
size_t stdout_fill;

void stdout_put(Format_sink *, char c) {
  stdout_buffer[stdout_fill++] = c;
  // Flushing at the 256th byte keeps the next index inside the buffer.
  if (c == '\n' || stdout_fill == stdout_capacity)
    fflush_stdout();
}

void stderr_put(Format_sink *, char c) { write(2, &c, 1); }

}  // namespace

void fflush_stdout() {
  size_t n = stdout_fill;
  stdout_fill = 0;
  if (n)
    write(1, stdout_buffer, n);
}

long write(int fd, const void *bytes, size_t count) {
  Console *con = current_console;
  if (!con)
    return static_cast<long>(count);
  if (fd != 1 && fd != 2) {
    error_number = 9;  // bad descriptor
    return -1;
  }
  const char *p = static_cast<const char *>(bytes);
  for (size_t i = 0; i < count; ++i) {
    // "a\nb" reaches the console as a, CR, LF, b, yet the result is 3.
    if (p[i] == '\n')
      con->write("\r", 1, true);
    con->write(&p[i], 1, true);
  }
  return static_cast<long>(count);
}

int vprintf(const char *fmt, va_list args) {
  Format_sink sink{stdout_put};
  return vformat(&sink, fmt, args);
}

int printf(const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  int n = vprintf(fmt, args);
  va_end(args);
  return n;
}

int eprintf(const char *fmt, ...) {
  fflush_stdout();
  va_list args;
  va_start(args, fmt);
  Format_sink sink{stderr_put};
  int n = vformat(&sink, fmt, args);
  va_end(args);
  return n;
}

int wait_for_key() {
  fflush_stdout();
  Console *con = current_console;
  if (!con)
    return -1;
  int c;
  // Here -1 means no key yet, so the loop polls until one arrives.
  while ((c = con->read_char(false)) == -1) {
  }
  return c;
}

Console *get_console() { return current_console; }
void set_console(Console *console) {
  fflush_stdout();
  current_console = console;
}

}  // namespace rt
