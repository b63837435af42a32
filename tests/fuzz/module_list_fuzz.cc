// The image tool's list-file reader (parse_module_list) on any text. What it
// accepts must be what the image can carry: each module from a line of its
// own with that line's place, no NUL byte anywhere, attribute keys
// non-empty and each once; and what it keeps grows with the text, not
// faster, the attributes' store included (run with -rss_limit_mb=512 and a
// time-out).
//
// Bad input is answered with bootimage::Error; any other exception, a
// sanitizer report or a broken rule below is a finding.
#include <stdint.h>
#include <stdlib.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "bootimage/error.h"
#include "bootimage/module_list.h"

namespace {

constexpr char source[] = "/fuzz/lists/modules.list";

bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

void check(const std::vector<bootimage::Module_input> &modules, size_t text_size) {
  uint64_t kept = 0;
  unsigned previous_line = 0;
  for (const bootimage::Module_input &m : modules) {
    const std::string prefix = std::string(source) + ":";
    if (m.origin.rfind(prefix, 0) != 0)
      abort();
    unsigned line = static_cast<unsigned>(std::stoul(m.origin.substr(prefix.size())));
    if (line <= previous_line)
      abort();
    previous_line = line;
    if (m.name.empty() || has_nul(m.name) || has_nul(m.cmdline) || has_nul(m.path))
      abort();
    if (m.cmdline.compare(0, m.name.size(), m.name) != 0)
      abort();
    std::set<std::string_view> keys;
    for (const bootimage::Attribute_view &a : m.attributes)
      if (a.key.empty() || has_nul(a.key) || has_nul(a.value) || !keys.insert(a.key).second)
        abort();
    // A stored record is its word less the "=", with three bytes in front
    // (more only for a key or value over 255 bytes): at most twice the word.
    kept += m.attributes.bytes().capacity();
    kept += m.name.size() + m.cmdline.size() + m.path.size();
  }
  // Name, command line and path each repeat a line's text at most once,
  // the path with the list file's directory in front.
  if (kept > 3 * text_size + modules.size() * sizeof(source))
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view text(reinterpret_cast<const char *>(data), size);
  try {
    check(bootimage::parse_module_list(text, source), size);
  } catch (const bootimage::Error &) {
  }
  return 0;
}
