#include "loader_options.h"

#include "cmdline.h"
#include "page.h"
#include "panic.h"
#include "region.h"
#include "rt/ctype.h"
#include "rt/stdlib.h"
#include "rt/string.h"
#include "uefi/output.h"

namespace {

constexpr char mem_option[] = "-mem=";
constexpr char maxmem_option[] = "-maxmem=";
constexpr char modaddr_option[] = "-modaddr";
constexpr char presetmem_option[] = "-presetmem=";

// The characters of an option's argument up to white space, for messages.
int word_length(const char *p) {
  int n = 0;
  while (p[n] && !rt::isspace(p[n]))
    ++n;
  return n;
}

// The text right after the option's first occurrence, or null.
const char *argument_of(const char *cmdline, const char *option) {
  const char *p = find_option(cmdline, option);
  return p ? p + rt::strlen(option) : nullptr;
}

}  // namespace

Mem_options::Mem_options(const char *cmdline) : _next(find_option(cmdline, mem_option)) {}

bool Mem_options::next(Mem_option *option) {
  while (const char *p = _next) {
    const char *arg = p + sizeof(mem_option) - 1;
    // The next search starts right after the option text.
    _next = find_option(arg, mem_option);
    const char *end;
    *option = {true, 0, 0, arg, word_length(arg)};
    if (parse_memory_size(arg, &option->size, &end)) {
      option->readable = false;
      return true;
    }
    if (option->size == 0 || *end != '@')
      continue;
    option->readable = !parse_memory_size(end + 1, &option->address, &end);
    return true;
  }
  return false;
}

Loader_options::Loader_options(const char *cmdline)
    : noserial(find_option(cmdline, "-noserial")), wait(find_option(cmdline, "-wait")),
      preset(false), preset_value(0), mem(cmdline), _ram_size_bound(Region_list::no_bound),
      _maxmem_unfit(nullptr), _module_address(Page::round_up(default_module_address)),
      _modaddr_bogus(false), _modaddr_value(0) {
  if (const char *number = argument_of(cmdline, maxmem_option)) {
    unsigned long mib = rt::strtoul(number, nullptr, 10);
    // A bound whose size in bytes wrapped would be a small one (or none).
    if (mib > (~0UL >> 20))
      _maxmem_unfit = number;
    else
      _ram_size_bound = mib << 20;
  }
  if (const char *number = argument_of(cmdline, modaddr_option)) {
    // One separator character; at the end of the text there is no number.
    if (*number)
      ++number;
    unsigned long v = rt::strtoul(number, nullptr, 0);
    // Rounding up to the page must not wrap to the bottom of memory.
    _modaddr_bogus = v == ~0UL || v > ~0UL - Page::mask;
    _modaddr_value = v;
    if (!_modaddr_bogus)
      _module_address = Page::round_up(v);
  }
  if (const char *number = argument_of(cmdline, presetmem_option)) {
    preset = true;
    preset_value = static_cast<uint8_t>(rt::strtoul(number, nullptr, 0));
  }
}

uint64_t Loader_options::ram_size_bound() const {
  // Such a bound lies beyond all RAM there can be: it bounds nothing.
  if (_maxmem_unfit)
    rt::printf(
        "  WARNING: ignoring '-maxmem=%.*s': the size in bytes does not fit 64 bits, RAM "
        "is not bounded\n",
        word_length(_maxmem_unfit), _maxmem_unfit);
  return _ram_size_bound;
}

uint64_t Loader_options::module_address() const {
  if (_modaddr_bogus)
    panic("Bogus '-modaddr 0x%lx' parameter\n", _modaddr_value);
  return _module_address;
}
