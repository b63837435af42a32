#include "bootimage/module_list.h"

#include <sstream>

#include "bootimage/error.h"
#include "bootimage/file_io.h"
#include "bootimage/text_escape.h"

namespace bootimage {

namespace {

std::string trim(const std::string &s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos)
    return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

std::string base_name(const std::string &path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string directory_of(const std::string &path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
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
  throw Error("unknown module kind '" + escaped(word) + "' (kernel, zorbin, roottask or module)");
}

Module_input module_from_file(Module_kind kind, const std::string &path, const std::string &args,
                              const std::vector<Attribute> &attributes) {
  Module_input m;
  m.kind = kind;
  m.path = path;
  m.name = base_name(path);
  m.cmdline = args.empty() ? m.name : m.name + " " + args;
  m.attributes = attributes;
  return m;
}

Attribute parse_attribute(const std::string &word, const std::string &where) {
  size_t eq = word.find('=');
  if (eq == std::string::npos || eq == 0)
    throw Error(where + ": '" + escaped(word) +
                "' is not an attribute KEY=VALUE (arguments follow ' -- ')");
  return {word.substr(0, eq), word.substr(eq + 1)};
}

std::vector<Module_input> parse_module_list(const std::string &text, const std::string &source) {
  std::vector<Module_input> modules;
  std::istringstream in(text);
  std::string line;
  for (unsigned number = 1; std::getline(in, line); ++number) {
    std::string where = escaped(source) + ":" + std::to_string(number);
    std::vector<std::string> w;
    std::string args;
    size_t pos = 0;
    for (;;) {
      size_t begin = line.find_first_not_of(" \t\r", pos);
      if (begin == std::string::npos)
        break;
      size_t end = line.find_first_of(" \t\r", begin);
      std::string word =
          line.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
      if (word[0] == '#')
        break;
      if (word == "--") {
        args = trim(line.substr(begin + 2));
        break;
      }
      w.push_back(word);
      if (end == std::string::npos)
        break;
      pos = end;
    }
    if (w.empty()) {
      if (!args.empty())
        throw Error(where + ": arguments without a module");
      continue;
    }
    if (w.size() < 2)
      throw Error(where + ": '" + escaped(w[0]) +
                  "' needs a file (KIND FILE [KEY=VALUE...] [-- ARGS])");
    Module_kind kind;
    try {
      kind = parse_kind(w[0]);
    } catch (const Error &e) {
      throw Error(where + ": " + e.what());
    }
    std::vector<Attribute> attributes;
    for (size_t i = 2; i < w.size(); ++i)
      attributes.push_back(parse_attribute(w[i], where));
    std::string path = w[1][0] == '/' ? w[1] : directory_of(source) + w[1];
    modules.push_back(module_from_file(kind, path, args, attributes));
  }
  return modules;
}

std::vector<Module_input> read_module_list(const std::string &path) {
  std::vector<uint8_t> bytes = read_file(path);
  return parse_module_list(std::string(bytes.begin(), bytes.end()), path);
}

}  // namespace bootimage
