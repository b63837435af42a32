#include "bootimage/compression_choice.h"

#include <lz4hc.h>
#include <zstd.h>

#include "bootimage/error.h"
#include "bootimage/text_escape.h"

namespace bootimage {

// clang-format off
const Compression_algorithm compression_algorithms[2] = {
    {Compression::Zstd, ZSTD_maxCLevel(), 19},
    {Compression::Lz4,  LZ4HC_CLEVEL_MAX, 12},
};
// clang-format on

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
  return text.substr(0, text.size() - 2) + " or none";
}

}  // namespace

Compression_choice parse_compression(const std::string &text, const std::string &where) {
  std::string name = text.substr(0, text.find(':'));
  Compression_choice c;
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
  if (level.empty() || level.size() > 2 ||
      level.find_first_not_of("0123456789") != std::string::npos || std::stoi(level) < 1 ||
      std::stoi(level) > max)
    throw Error(where + ": compression level '" + escaped(level, 40) + "' of " + name +
                " must be 1 to " + std::to_string(max));
  c.level = std::stoi(level);
  return c;
}

}  // namespace bootimage
