#include "bootimage/module_list.h"

#include <algorithm>
#include <string_view>

#include "bootimage/error.h"
#include "bootimage/file_io.h"
#include "bootimage/text_escape.h"

namespace bootimage {

namespace {

constexpr std::string_view blanks = " \t\r";

std::string_view trim(std::string_view s) {
  size_t b = s.find_first_not_of(blanks);
  if (b == std::string_view::npos)
    return {};
  return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

std::string base_name(const std::string &path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Keeps the slash, so that a file name can be appended directly: "conf/list" gives "conf/", and
// "list" gives an empty string.
std::string directory_of(const std::string &path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// One line: its first two words and its attributes (each key once) up to
// a comment, and the text after "--". The attributes go straight into the
// store in their stored form, which a first walk over the line sizes.
struct Line_words {
  std::vector<std::string_view> words;  // at most two
  Attribute_store attributes;
  std::string_view args;
};

// Calls word for each word of the line up to a comment or "--"; returns
// the text after "--" (blanks around it removed), empty when there is none.
template <class Word> std::string_view walk_words(std::string_view line, Word word) {
  for (size_t pos = 0;;) {
    size_t begin = line.find_first_not_of(blanks, pos);
    if (begin == std::string_view::npos)
      return {};
    size_t end = std::min(line.find_first_of(blanks, begin), line.size());
    std::string_view w = line.substr(begin, end - begin);
    pos = end;
    if (w[0] == '#')
      return {};
    if (w == "--")
      return trim(line.substr(begin + 2));
    word(w);
  }
}

Line_words split_line(std::string_view line, const std::string &where) {
  Line_words l;
  size_t words = 0;
  uint64_t stored = 0;
  walk_words(line, [&](std::string_view w) {
    if (++words <= 2)
      return;
    // Up to 256 bytes, key and value take one length byte each: the word
    // less its "=" and three bytes in front.
    if (w.size() <= 256) {
      stored += w.size() + 2;
      return;
    }
    size_t eq = w.find('=');  // a word without one is refused below
    if (eq != std::string_view::npos)
      stored += Attribute_store::stored_size({w.substr(0, eq), w.substr(eq + 1)});
  });
  l.attributes.reserve(stored);
  std::string_view last_key;
  l.args = walk_words(line, [&](std::string_view word) {
    if (l.words.size() < 2) {
      l.words.push_back(word);
      return;
    }
    Attribute_view a = parse_attribute(word, where);
    // The same key twice in a row is refused at once, the rest below.
    if (!l.attributes.empty() && a.key == last_key)
      throw Error(where + ": attribute '" + escaped(a.key, 200) + "' given twice");
    l.attributes.push_back(a);
    last_key = a.key;
  });
  if (std::optional<std::string_view> twice = l.attributes.repeated_key())
    throw Error(where + ": attribute '" + escaped(*twice, 200) + "' given twice");
  return l;
}

}  // namespace

Module_kind parse_kind(const std::string &word) {
  if (word == "kernel")
    return Module_kind::Kernel;
  if (word == "zorbin" || word == "rootpager")
    return Module_kind::Zorbin;
  if (word == "roottask")
    return Module_kind::Roottask;
  if (word == "module" || word == "other")
    return Module_kind::Other;
  throw Error("unknown module kind '" + escaped(word, 200) +
              "' (kernel, zorbin, roottask or module)");
}

Module_input module_from_file(Module_kind kind, const std::string &path, const std::string &args,
                              Attribute_store attributes) {
  Module_input m;
  m.kind = kind;
  m.path = path;
  m.name = base_name(path);
  m.cmdline = args.empty() ? m.name : m.name + " " + args;
  m.attributes = std::move(attributes);
  return m;
}

Attribute_view parse_attribute(std::string_view word, const std::string &where) {
  size_t eq = word.find('=');
  if (eq == std::string_view::npos || eq == 0)
    throw Error(where + ": '" + escaped(word, 200) +
                "' is not an attribute KEY=VALUE (arguments follow ' -- ')");
  return {word.substr(0, eq), word.substr(eq + 1)};
}

std::vector<Module_input> parse_module_list(std::string_view text, const std::string &source) {
  std::vector<Module_input> modules;
  const std::string place = escaped(source);
  size_t at = 0;
  for (unsigned number = 1; at < text.size(); ++number) {
    size_t newline = std::min(text.find('\n', at), text.size());
    std::string_view line = text.substr(at, newline - at);
    at = newline + 1;
    const std::string where = place + ":" + std::to_string(number);
    // The loader keeps its texts NUL-terminated, and a file name is cut
    // at the first NUL by the system.
    size_t nul = line.find('\0');
    if (nul != std::string_view::npos)
      throw Error(where + ": a NUL byte at column " + std::to_string(nul + 1) +
                  " (a list file is text)");
    Line_words l = split_line(line, where);
    if (l.words.empty()) {
      if (!l.args.empty())
        throw Error(where + ": arguments without a module");
      continue;
    }
    if (l.words.size() < 2)
      throw Error(where + ": '" + escaped(l.words[0], 200) +
                  "' needs a file (KIND FILE [KEY=VALUE...] [-- ARGS])");
    Module_kind kind;
    try {
      kind = parse_kind(std::string(l.words[0]));
    } catch (const Error &e) {
      throw Error(where + ": " + e.what());
    }
    std::string file(l.words[1]);
    if (file.back() == '/')
      throw Error(where + ": '" + escaped(file, 200) + "' names a directory, not a module file");
    std::string path = file[0] == '/' ? file : directory_of(source) + file;
    modules.push_back(module_from_file(kind, path, std::string(l.args), std::move(l.attributes)));
    modules.back().origin = where;
  }
  return modules;
}

std::vector<Module_input> read_module_list(const std::string &path) {
  std::vector<uint8_t> bytes = read_file(path);
  return parse_module_list(
      std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()), path);
}

}  // namespace bootimage
