// Number parsing of the freestanding runtime: the standard strtoul/strtol
// rules (base 0 to 36, white space, sign, 0x and 0 prefixes); on overflow the
// result saturates (all ones for strtoul) as the C library's does. There is
// no errno: a UEFI application has no thread-local storage.
#pragma once

namespace rt {

unsigned long strtoul(const char *s, char **end, int base);
long strtol(const char *s, char **end, int base);

// Exit-time registration list: functions are recorded and never run (the
// loader never exits normally). Returns 0, or -1 when the list is full.
int atexit(void (*fn)());
unsigned atexit_count();

}  // namespace rt
