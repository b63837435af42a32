// Seeds for the text targets: the loader's own message formats, numbers in
// the forms its command lines use, and the command lines of its examples.
#include <string>

#include "seeds/seeds.h"

namespace Seeds {
namespace {

// Argument bytes: small numbers, negative numbers, short strings.
std::string argument_bytes() {
  std::string a;
  const uint64_t values[] = {7, 0xffffffffffffffd6ull, 0x1100000, 3, 0x7fffffff, 0, 12345, 8};
  // Low byte first, the order in which Input::u64 puts the bytes together, so 0xffffffffffffffd6
  // comes back as -42 for a signed conversion. A %s reads a length byte instead: starting at the
  // 7, it takes the seven zero bytes that follow, which decoding turns into spaces.
  for (uint64_t v : values)
    for (unsigned i = 0; i < 8; ++i)
      a.push_back(static_cast<char>(v >> (8 * i)));
  return a;
}

void format_seeds(Dir &dir) {
  // clang-format off
  const std::vector<std::string> formats = {
      "  RAM: %016llx - %016llx: %lldkB\n",
      " (offset %c0x%lx)",
      "  moving module %02d { %lx-%lx } -> { %lx-%lx } [%ld]\n",
      "Invalid 'nodes' range: %.*s\n",
      "DT[@%d]: ",
      "Cell size %zu larger than provided storage type %zu!\n",
      "%s:%d: %s: Assertion `%s' failed.\n",
      "  found node %u kernel info page (via ELF) at %p\n",
      "Module %hu '%s' empty, modules must not have zero size.",
      "  Zorbin config    node: %d   ip:%08lx\n",
      "Cannot boot kernel with incompatible options version: %lu, need %u",
      "ERROR: module target [%p-%p) overlaps\n",
      "%+05d|%-8.3x|%#o|%#X|% i|%*.*d|%hhd|%hu|%zu|%jd|%td|%c|%5c|%-5s|%.2s|%%",
      "%-*s|%.0d|%#.0o|%#x|%llu|%lli|%hhx|%05.3d|%- 6d|%+p|%20p",
  };
  // clang-format on
  dir.add_each(formats, lead_bytes({0xff, 0, 1, 16}), std::string(1, '\0') + argument_bytes());
}

void strtol_seeds(Dir &dir) {
  // clang-format off
  const std::vector<std::string> texts = {
      "0x1000", "010", "  -42", "+7", "0x", "0X1fg", "18446744073709551615",
      "18446744073709551616", "-9223372036854775808", "9223372036854775808", "\t\n 12abc",
      "-0x8000000000000000", "zz", "0", "-", "",
  };
  // clang-format on
  dir.add_each(texts, lead_bytes({0, 10, 16, 8, 2, 36}));
}

void cmdline_seeds(Dir &dir) {
  // clang-format off
  const std::vector<std::string> lines = {
      "bootstrap -modaddr 0x01100000",
      "bootstrap -wait -noserial",
      "bootstrap -maxmem=512 -mem=512M@0x0 -mem=1G@0x40000000",
      "bootstrap -presetmem=0x55 -modaddr=0x1100123",
      "x-wait -wait",
      "-mem=1g@0x1000 -mem=010K@0x0",
      "-mem=18446744073709551616@0",
  };
  // clang-format on
  // Each line behind the option the target looks for and its NUL.
  using namespace std::string_literals;
  dir.add_each(lines, {"-wait\0"s, "-mem=\0"s, "x\0"s, "\0"s});
}

}  // namespace

// Constructing these objects registers them. Each goes to the head of the list, so of these three
// cmdline_fuzz is written first.
const Writer format_writer("format_fuzz", format_seeds);
const Writer strtol_writer("strtol_fuzz", strtol_seeds);
const Writer cmdline_writer("cmdline_fuzz", cmdline_seeds);

}  // namespace Seeds
