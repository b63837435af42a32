/*
 * Turns the table of compression algorithms into wording for people and reads their answer back.
 * The help, manual and error texts walk compression_algorithms, so a new table entry appears in
 * them without a change here. parse_compression matches names against the same table and yields a
 * Compression_choice, whose level 0 leaves the default to be looked up later.
 */
#include "bootimage/compression_choice.h"

#include "bootimage/error.h"
#include "bootimage/text_escape.h"

namespace bootimage {

const Compression_algorithm &compression_algorithm(Compression id) {
  for (const Compression_algorithm &a : compression_algorithms)
    if (a.id == id)
      return a;
  throw Error("internal error: no compression algorithm " + std::to_string(int(id)));
}

namespace {

// "zstd, lz4 or none".
std::string choices() {
  std::string text;
  for (const Compression_algorithm &a : compression_algorithms)
    text += std::string(a.name()) + ", ";
  // Each name was added with ", " behind it, so the last two characters go: "zstd, lz4, " becomes
  // "zstd, lz4 or none".
  return text.substr(0, text.size() - 2) + " or none";
}

// "one block, no checksum, at most 2113929216 bytes".
std::string stored_as(const Compression_algorithm &a) {
  std::string text = a.stored_as;
  if (a.max_input)
    text += ", at most " + std::to_string(a.max_input) + " bytes";
  return text;
}

std::string example(const Compression_algorithm &a) { return std::string(a.name()) + ":3"; }

}  // namespace

std::string compression_help() {
  std::string text;
  for (const Compression_algorithm &a : compression_algorithms)
    text += std::string(a.name()) + " (level " + std::to_string(a.default_level) +
            (&a == compression_algorithms.first ? " by default" : "") + "; " + stored_as(a) + "), ";
  // Needs at least one table entry: size() - 2 would wrap around on an empty text, and the next
  // line dereferences the first entry.
  text.resize(text.size() - 2);
  return text + " or none; a level may follow, as in " + example(*compression_algorithms.first);
}

std::string compression_manual() {
  std::string text;
  for (const Compression_algorithm &a : compression_algorithms) {
    bool first = &a == compression_algorithms.first, last = &a + 1 == compression_algorithms.last;
    // A man macro such as .B takes the rest of its line as arguments and must start a line, hence
    // the newline after the name and at the end of each entry.
    text += std::string(".B ") + a.name() + "\n(level " + std::to_string(a.default_level) +
            (first ? " unless a level follows, as in " + example(a) : "") + "; " + stored_as(a) +
            (last ? ") or\n" : "),\n");
  }
  return text + ".BR none .\n";
}

std::string compression_values() {
  std::string text;
  for (const Compression_algorithm &a : compression_algorithms)
    text += std::string(a.name()) + " ";
  return text + "none";
}

Compression_choice parse_compression(const std::string &text, const std::string &where) {
  // Without a colon find gives npos and the name is the whole text; "zstd:3" gives "zstd".
  std::string name = text.substr(0, text.find(':'));
  Compression_choice c;
  // "none" takes no level: "none:3" fails the size test, matches no table entry and is refused as
  // unknown.
  if (name == "none" && name.size() == text.size())
    return c;
  const Compression_algorithm *found = nullptr;
  for (const Compression_algorithm &a : compression_algorithms)
    if (name == a.name())
      found = &a;
  if (!found)
    throw Error(where + ": unknown compression '" + escaped(text, 40) + "' (" + choices() +
                ", optionally with :LEVEL)");
  c.compress = true;
  c.algorithm = found->id;
  if (name.size() == text.size())
    return c;
  std::string level = text.substr(name.size() + 1);
  int max = found->max_level;
  // The length and digit tests come before std::stoi, so it cannot throw: "100" fails on length,
  // "-1" on the digits, "0" on the range, while "03" passes as 3. An empty level, as in "zstd:",
  // is refused too.
  if (level.empty() || level.size() > 2 ||
      level.find_first_not_of("0123456789") != std::string::npos || std::stoi(level) < 1 ||
      std::stoi(level) > max)
    throw Error(where + ": compression level '" + escaped(level, 40) + "' of " + name +
                " must be 1 to " + std::to_string(max));
  c.level = std::stoi(level);
  return c;
}

}  // namespace bootimage
