/*
 * Turns raw fuzz bytes into a format string with arguments that fit it. The decoder walks the
 * format one conversion at a time, and for each "*" or conversion Arg_reader draws a value from
 * the bytes behind the format text, so the slots end up in the order the conversions use them.
 * Formats outside the accepted subset, or with too many arguments, are rejected.
 */
#include "support/format_input.h"

#include <string.h>

#include "support/harness.h"

namespace Fuzz {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Fields wider than this only make the runs slow.
constexpr int max_field = 999;

// One argument slot of each kind, taken from the argument bytes.
struct Arg_reader {
  Input &in;
  Format_case &c;
  unsigned used = 0;

  bool take(uint64_t value) {
    if (used == max_format_args)
      return false;
    c.args[used++] = value;
    return true;
  }
  bool star() {
    // The remainder keeps its sign, so the result lies in -999 to 999; a low word of 0xffffffd6
    // gives -42.
    int v = static_cast<int>(static_cast<uint32_t>(in.u64()));
    v = v % (max_field + 1);
    return take(static_cast<uint64_t>(static_cast<int64_t>(v)));
  }
  bool number() { return take(in.u64()); }
  bool string() {
    size_t length = in.byte() & 31;
    std::string s;
    for (size_t i = 0; i < length && in.remaining(); ++i) {
      char ch = static_cast<char>(in.byte());
      s.push_back(ch ? ch : ' ');
    }
    c.strings.push_back(s);
    return take(0);  // the pointer is filled in once all strings exist
  }
};

}  // namespace

// Pass a fresh Format_case: strings are appended, and the final loop pairs them with their slots
// by index from 0.
bool decode_format_case(const uint8_t *data, size_t size, Format_case *out) {
  Input in(data, size);
  uint8_t size_byte = in.byte();
  out->buffer_size = size_byte == 0xff ? 8192 : size_byte;
  out->format = in.text();
  if (out->format.size() > 512)
    return false;
  Arg_reader args{in, *out};
  std::vector<unsigned> string_slots;

  const char *p = out->format.c_str();
  while (*p) {
    if (*p++ != '%')
      continue;
    if (*p == '%') {
      ++p;
      continue;
    }
    bool alt = false, zero = false;
    // The test for *p is needed because strchr also finds the terminating NUL, and the loop would
    // run past the end.
    for (; *p && strchr("-+ #0", *p); ++p) {
      alt = alt || *p == '#';
      zero = zero || *p == '0';
    }
    // A width or precision: "*" takes an argument; at most three digits.
    auto count = [&]() {
      if (*p == '*') {
        ++p;
        return args.star();
      }
      int digits = 0;
      for (; is_digit(*p); ++p)
        if (++digits > 3)
          return false;
      return true;
    };
    if (!count())
      return false;
    bool precision = false;
    if (*p == '.') {
      ++p;
      precision = true;
      if (!count())
        return false;
    }
    bool length = false;
    if (p[0] == 'h' || p[0] == 'l') {
      length = true;
      p += p[1] == p[0] ? 2 : 1;
    } else if (*p == 'z' || *p == 'j' || *p == 't') {
      length = true;
      ++p;
    }
    // This may step past the terminating NUL, but the default case then returns before p is read
    // again.
    switch (*p++) {
    case 'd':
    case 'i':
    case 'u':
      if (alt || !args.number())
        return false;
      break;
    case 'o':
    case 'x':
    case 'X':
      if (!args.number())
        return false;
      break;
    case 'c':
    case 'p':
      if (length || precision || alt || zero || !args.number())
        return false;
      break;
    case 's':
      if (length || alt || zero)
        return false;
      // Noted after any "*" has taken its slot: in "%-*s" the width is slot 0 and the string slot
      // 1.
      string_slots.push_back(args.used);
      if (!args.string())
        return false;
      break;
    default: return false;  // '%' with flags, unsupported or missing conversion
    }
  }
  // Growing the vector can move the strings and their characters, so pointers are taken only now.
  // They point into out->strings, so a copy of the case would still refer to the original's
  // strings.
  for (size_t i = 0; i < string_slots.size(); ++i)
    out->args[string_slots[i]] = reinterpret_cast<uintptr_t>(out->strings[i].c_str());
  return true;
}

}  // namespace Fuzz
