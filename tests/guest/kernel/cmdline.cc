/*
 * Turns the test kernel's command line into the state the loader should have left behind. Kernel
 * options are searched as plain text with a leading blank, while "test:" words and "-utest_opts="
 * are looked up as whole words. The test words are read first, because expected_options needs them
 * to add what the loader's own switches change. Nothing here reports an error: a missing word
 * leaves the default in place.
 */
#include "cmdline.h"

#include "text.h"

namespace kernel {
namespace {

struct Keyword {
  const char *text;
  uint32_t bit;
};

// The position in this table is the index into has_value and value, and check_options.cc uses the
// same order.
constexpr Keyword value_keywords[3] = {
    {" -kmemsize", 0x20000},
    {" -tbuf_entries", 0x40000},
    {" -out_buf", 0x80000},
};

// The leading blank keeps " -esc" from matching inside " -serial_esc". It also means that a
// keyword at the very start of the line is not seen.
constexpr Keyword flag_keywords[] = {
    {" -wait", 0x1},
    {" -serial_esc", 0x2},
    {" -noserial", 0x4},
    {" -noscreen", 0x8},
    {" -esc", 0x10},
    {" -nokmon", 0x20},
    {" -nohlt", 0x80},
    {" -apic", 0x100},
    {" -loadcnt", 0x200},
    {" -watchdog", 0x400},
    {" -irq0", 0x2000},
    {" -nosfn", 0x8000},
    {" -kmon_never_stop", 0x10000},
};

// The argument of a keyword whose first occurrence is followed by a blank
// or "=", or null.
const char *keyword_argument(const char *cmdline, const char *keyword) {
  // Looks at the first occurrence and no further: in " -kmemsizes -kmemsize=5" the first hit is
  // followed by "s", so the result is null although a valid option comes later.
  const char *at = guest::find_text(cmdline, keyword);
  if (!at)
    return nullptr;
  char after = at[guest::text_length(keyword)];
  return after == ' ' || after == '=' ? at + guest::text_length(keyword) + 1 : nullptr;
}

// The value of a "test:" word, or null when the word is absent.
const char *test_word(const char *cmdline, const char *word) {
  const char *at = guest::find_word(cmdline, word);
  return at ? at + guest::text_length(word) : nullptr;
}

// "A+S": S bytes from A; false without a size.
bool read_range(const char *v, uint64_t *first, uint64_t *last) {
  const char *end;
  *first = guest::read_unsigned(v, &end);
  if (*end != '+')
    return false;
  // The end is inclusive: "4096+4096" gives 4096 to 8191. A size of 0 would put last below first,
  // so the result is false and the caller's has_ flag stays unset.
  uint64_t size = guest::read_unsigned(end + 1, &end);
  *last = *first + size - 1;
  return size != 0;
}

}  // namespace

Test_words read_test_words(const char *cmdline) {
  Test_words w;
  const char *end;
  if (const char *v = test_word(cmdline, "test:mods=")) {
    w.has_mods = true;
    w.mods = static_cast<unsigned>(guest::read_unsigned(v, &end));
  }
  // The word counts MiB: 512 becomes 0x20000000 bytes. Without it the limit stays at the largest
  // 64-bit value.
  if (const char *v = test_word(cmdline, "test:maxmem="))
    w.maxmem_bytes = guest::read_unsigned(v, &end) << 20;
  if (const char *v = test_word(cmdline, "test:preset=")) {
    w.has_preset = true;
    w.preset = static_cast<uint8_t>(guest::read_unsigned(v, &end));
  }
  // 13 is the length of "test:noserial". The word takes no value, so it must end right there.
  if (const char *at = guest::find_word(cmdline, "test:noserial"))
    w.noserial = at[13] == '\0' || guest::is_space(at[13]);
  if (const char *v = test_word(cmdline, "test:roottask="))
    w.roottask = static_cast<unsigned>(guest::read_unsigned(v, &end));
  if (const char *v = test_word(cmdline, "test:ram="))
    w.has_ram = read_range(v, &w.ram_first, &w.ram_last);
  if (const char *v = test_word(cmdline, "test:board_ram="))
    w.has_board_ram = read_range(v, &w.board_ram_first, &w.board_ram_last);
  // Rounded up to a 4 KiB page, so 0x01100001 is expected as 0x01101000.
  if (const char *v = test_word(cmdline, "test:modaddr="))
    w.modaddr = (guest::read_unsigned(v, &end) + 0xFFF) & ~uint64_t(0xFFF);
  return w;
}

// Starts from the flags the image already holds and just adds bits; no keyword clears one.
Expected_options expected_options(const char *cmdline, const Test_words &words) {
  Expected_options e;
  e.flags = OPT_FLAGS_IMAGE;
  for (const Keyword &k : flag_keywords)
    if (guest::find_text(cmdline, k.text))
      e.flags |= k.bit;
  for (unsigned i = 0; i < 3; ++i) {
    if (const char *arg = keyword_argument(cmdline, value_keywords[i].text)) {
      const char *end;
      e.flags |= value_keywords[i].bit;
      e.has_value[i] = true;
      // Read as signed and stored as 32 bits, so -1 is expected as 0xFFFFFFFF.
      e.value[i] = static_cast<uint32_t>(guest::read_signed(arg, &end));
    }
  }
  if (const char *arg = keyword_argument(cmdline, " -kmon_cmd")) {
    e.flags |= 0x800000;
    e.has_kmon_cmd = true;
    unsigned n = 0;
    // The text ends at the first blank and is cut to one less than the field, which leaves at
    // least one terminating zero from the zeroed buffer.
    while (n < OPT_KMON_CMD_SIZE - 1 && arg[n] && arg[n] != ' ') {
      e.kmon_cmd[n] = arg[n];
      ++n;
    }
  }
  e.flags |= uart_flags;
  // The same bit as the keyword " -noserial", so either source leads to the same flags.
  if (words.noserial)
    e.flags |= 0x4;
  return e;
}

// Overwrites just the characters the argument covers: the rest of the placeholder stays and no
// terminator is added. An argument exactly as long as the room fits and returns true.
bool expected_utest(const char *cmdline, char *placeholder, unsigned room) {
  const char *at = guest::find_word(cmdline, "-utest_opts=");
  if (!at)
    return true;
  // 12 is the length of "-utest_opts=".
  const char *arg = at + 12;
  unsigned n = 0;
  while (arg[n] && !guest::is_space(arg[n]))
    ++n;
  for (unsigned i = 0; i < n && i < room; ++i)
    placeholder[i] = arg[i];
  return n <= room;
}

}  // namespace kernel
