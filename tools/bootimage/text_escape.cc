/*
 * Turns bytes and numbers into message text. Both bounded and line-wise escaping go through the
 * one-argument escaped(), and it shares its test for plain bytes with needs_escaping(), so the two
 * agree on what gets rewritten.
 */
#include "bootimage/text_escape.h"

#include <stdio.h>

namespace bootimage {

namespace {

bool plain(unsigned char c) { return c >= 0x20 && c < 0x7f && c != '\\'; }

}  // namespace

std::string escaped(std::string_view text) {
  static const char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (plain(c)) {
      out.push_back(static_cast<char>(c));
    } else if (c == '\\') {
      out += "\\\\";
    } else {
      out += "\\x";
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

std::string escaped(std::string_view text, size_t limit) {
  if (text.size() <= limit)
    return escaped(text);
  // The limit counts bytes before escaping, so the result can be longer than limit: one byte may
  // become four characters.
  return escaped(text.substr(0, limit)) + "... (" + std::to_string(text.size() - limit) +
         " more bytes)";
}

std::string escaped_lines(std::string_view text) {
  std::string out;
  // start may equal the size: after a final line feed one more pass finds nothing, adds an empty
  // piece and ends.
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      out += escaped(text.substr(start));
      break;
    }
    out += escaped(text.substr(start, end - start)) + "\n";
    start = end + 1;
  }
  return out;
}

std::string hex(uint64_t v) {
  char b[24];
  snprintf(b, sizeof b, "0x%llx", static_cast<unsigned long long>(v));
  return b;
}

bool needs_escaping(std::string_view text) {
  for (unsigned char c : text)
    if (!plain(c))
      return true;
  return false;
}

}  // namespace bootimage
