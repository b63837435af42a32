/*
 * Computes any event of the measurement list straight from its index and formats its log text into
 * a caller's buffer, with no table or heap.
 */
#include "measured_boot_events.h"

namespace Measured_boot {

Event event(uint64_t modules, uint64_t i) {
  if (i == 0)
    return {Subject::Loader_cmdline, 0, cmdline_pcr, ev_ipl};
  // With 3 modules, indexes 1 to 6 are module events: i = 4 gives m = 1 and an odd remainder, so
  // module 1's command line. Index 7 is then the separator for PCR 9, index 8 the one for PCR 12.
  if (i <= 2 * modules) {
    uint64_t m = (i - 1) / 2;
    if ((i - 1) % 2 == 0)
      return {Subject::Module_bytes, m, module_pcr, ev_ipl};
    return {Subject::Module_cmdline, m, cmdline_pcr, ev_ipl};
  }
  uint32_t pcr = i == 2 * modules + 1 ? module_pcr : cmdline_pcr;
  return {Subject::Separator, 0, pcr, ev_separator};
}

namespace {

struct Text {
  char *at;
  unsigned length = 0;
  void add(const char *s, unsigned limit = max_text) {
    for (unsigned n = 0; *s && n < limit && length < max_text; ++n)
      at[length++] = *s++;
  }
  void add_number(uint64_t v) {
    // The largest 64-bit value has 20 decimal digits.
    char digits[20];
    unsigned n = 0;
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v);
    while (n && length < max_text)
      at[length++] = digits[--n];
  }
};

unsigned length_up_to(const char *s, unsigned limit) {
  unsigned n = 0;
  // Stops at limit + 1, so a name of exactly 96 bytes gets no "..." and a longer one is not read
  // to its end.
  while (n <= limit && s[n])
    ++n;
  return n;
}

}  // namespace

unsigned describe(const Event &e, const char *name, char *text) {
  Text t{text};
  switch (e.subject) {
  case Subject::Loader_cmdline: t.add("bootstrap command line"); break;
  case Subject::Module_bytes:
  case Subject::Module_cmdline:
    t.add("module ");
    t.add_number(e.module);
    t.add(" ");
    if (name) {
      t.add(name, max_name);
      if (length_up_to(name, max_name) > max_name)
        t.add("...");
    }
    t.add(e.subject == Subject::Module_bytes ? ": stored bytes" : ": command line");
    break;
  case Subject::Separator: break;
  }
  text[t.length] = 0;
  return t.length;
}

}  // namespace Measured_boot
