// The command-line helpers find_option and parse_memory_size on fuzzed
// command lines, each compared with a model written from their rules on top
// of the host C library (strstr, strtoul). Input: an option text up to a NUL,
// then the command line. The loader's own option names are searched too.
#include <stdlib.h>
#include <string.h>

#include <string>

#include "cmdline.h"
#include "support/harness.h"

namespace {

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

const char *model_find_option(const char *text, const char *option) {
  if (!text)
    return nullptr;
  for (const char *p = strstr(text, option); p; p = strstr(p + 1, option))
    if (p == text || is_space(p[-1]))
      return p;
  return nullptr;
}

bool model_parse(const char *text, uint64_t *value, const char **end) {
  char *after;
  unsigned long v = strtoul(text, &after, 0);
  if (v == ~0UL)
    return true;
  unsigned long unit = 1;
  switch (*after) {
  case 'K':
  case 'k': unit = 1024; break;
  case 'M': unit = 1024 * 1024; break;
  case 'G': unit = 1024 * 1024 * 1024; break;
  default: break;
  }
  if (unit != 1) {
    // A size in bytes beyond 64 bits fails.
    if (__builtin_mul_overflow(v, unit, &v))
      return true;
    ++after;
  }
  *value = v;
  *end = after;
  return false;
}

std::string at(const char *text, const char *p) {
  return p ? "+" + std::to_string(p - text) : "none";
}

void check_parse(const std::string &line, const char *p) {
  uint64_t v_ours = 1, v_model = 1;
  const char *e_ours = nullptr, *e_model = nullptr;
  bool f_ours = parse_memory_size(p, &v_ours, &e_ours);
  bool f_model = model_parse(p, &v_model, &e_model);
  if (f_ours != f_model || v_ours != v_model || e_ours != e_model)
    Fuzz::finding("parse_memory_size differs at " + at(line.c_str(), p) + " of \"" + line +
                      "\": ours " + std::to_string(f_ours) + "/" + std::to_string(v_ours) + "/" +
                      at(line.c_str(), e_ours) + ", model " + std::to_string(f_model) + "/" +
                      std::to_string(v_model) + "/" + at(line.c_str(), e_model),
                  "");
}

void check_option(const std::string &line, const char *text, const char *option) {
  const char *ours = find_option(text, option);
  const char *model = model_find_option(text, option);
  if (ours != model)
    Fuzz::finding("find_option(\"" + std::string(option) + "\") differs on \"" + line +
                      "\": ours " + at(text, ours) + ", model " + at(text, model),
                  "");
  // The way the loader reads option values: the number after the option,
  // and for "size@address" the number after the '@'.
  for (const char *p = ours; p; p = find_option(p + strlen(option), option)) {
    const char *value = p + strlen(option);
    check_parse(line, value);
    uint64_t size;
    const char *end;
    if (!parse_memory_size(value, &size, &end) && *end == '@')
      check_parse(line, end + 1);
    if (!*option)
      break;  // an empty option matches at every position
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Fuzz::Input in(data, size);
  std::string option = in.text();
  std::string line = in.text();
  if (line.size() > 4096)
    return -1;
  const char *text = line.c_str();

  static const char *const loader_options[] = {
      "-noserial", "-wait", "-maxmem=", "-mem=", "-modaddr", "-presetmem="};
  for (const char *o : loader_options)
    check_option(line, text, o);
  check_option(line, text, option.c_str());
  if (find_option(nullptr, option.c_str()))
    Fuzz::finding("find_option found something in no text", "");
  for (const char *p = text; *p; ++p)
    check_parse(line, p);
  return 0;
}
