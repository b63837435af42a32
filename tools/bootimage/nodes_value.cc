#include "bootimage/nodes_value.h"

#include <stdint.h>

#include <functional>

#include "bootimage/text_escape.h"

namespace bootimage {

namespace {

struct Segment {
  std::string_view text;
  bool valid = false, too_large = false;
  uint64_t first = 0, last = 0;
};

// Decimal digits from pos; stops at the first other byte.
uint64_t read_number(std::string_view s, size_t *pos, bool *too_large) {
  uint64_t n = 0;
  for (; *pos < s.size() && s[*pos] >= '0' && s[*pos] <= '9'; ++*pos) {
    n = n * 10 + uint64_t(s[*pos] - '0');
    if (n > 0xffffffffull) {
      *too_large = true;
      n = 0xffffffffull + 1;  // stays above the limit, never wraps
    }
  }
  return n;
}

Segment parse_segment(std::string_view text) {
  Segment s;
  s.text = text;
  size_t pos = 0;
  s.first = read_number(text, &pos, &s.too_large);
  if (pos == text.size()) {
    s.last = s.first;
    s.valid = true;
    return s;
  }
  if (text[pos] != '-')
    return s;
  ++pos;
  s.last = read_number(text, &pos, &s.too_large);
  s.valid = pos == text.size();
  return s;
}

// The segments as the loader cuts them: at the first ':' unless a NUL comes
// before it; after a ':' at the end, or followed by a NUL, no more segments.
// fn returns false to stop.
void for_each_segment(std::string_view value, const std::function<bool(const Segment &)> &fn) {
  if (value.empty())
    return;
  size_t p = 0;
  for (;;) {
    size_t stop = value.find_first_of(std::string_view(":\0", 2), p);
    if (stop == std::string_view::npos || value[stop] == '\0') {
      fn(parse_segment(value.substr(p)));
      return;
    }
    if (!fn(parse_segment(value.substr(p, stop - p))))
      return;
    if (stop + 1 >= value.size() || value[stop + 1] == '\0')
      return;
    p = stop + 1;
  }
}

}  // namespace

bool nodes_value_serves(std::string_view value, uint32_t node) {
  if (value.empty())
    return true;
  bool serves = false;
  for_each_segment(value, [&](const Segment &s) {
    // The loader wraps numbers at 32 bits.
    uint32_t first = static_cast<uint32_t>(s.first), last = static_cast<uint32_t>(s.last);
    if (!s.valid)
      return false;
    serves = first <= node && node <= last;
    return !serves;
  });
  return serves;
}

std::string nodes_value_problem(std::string_view value) {
  std::string problem;
  for_each_segment(value, [&](const Segment &s) {
    if (!s.valid)
      problem = "invalid range '" + escaped(s.text) + "' (a number or a range A-B expected)";
    else if (s.too_large)
      problem = "node number in '" + escaped(s.text) + "' above 4294967295";
    return problem.empty();
  });
  return problem;
}

std::vector<std::string> nodes_value_warnings(std::string_view value) {
  std::vector<std::string> warnings;
  for_each_segment(value, [&](const Segment &s) {
    if (s.valid && !s.too_large && s.first > s.last)
      warnings.push_back("the range '" + escaped(s.text) + "' serves no node (" +
                         std::to_string(s.first) + " is above " + std::to_string(s.last) + ")");
    return true;
  });
  return warnings;
}

}  // namespace bootimage
