// Texts for messages. Texts that come from an image (names, command lines, attribute keys and
// values) are untrusted: before they reach a terminal or a message, every
// byte that is not printable ASCII is written as \xHH and a backslash as \\.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <string_view>

namespace bootimage {

std::string escaped(std::string_view text);

// The same, of at most limit bytes of text; a longer text ends in
// "... (N more bytes)".
std::string escaped(std::string_view text, size_t limit);

// The same line by line: line feeds stay (for the output of programs).
std::string escaped_lines(std::string_view text);

// A number for messages: "0x1f00".
std::string hex(uint64_t v);

// True when text holds a byte that escaped() would rewrite.
bool needs_escaping(std::string_view text);

}  // namespace bootimage
