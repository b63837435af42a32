#include "kernel_options.h"

#include "address.h"
#include "cmdline.h"
#include "elf_loader.h"
#include "page.h"
#include "panic.h"
#include "region.h"
#include "rt/ctype.h"
#include "rt/stdlib.h"
#include "rt/string.h"
#include "uefi/output.h"

Kernel_uart kernel_uart;
uint32_t kernel_uart_flags;
Kernel_records kernel_records;

namespace {

constexpr size_t options_size = sizeof(Kernel_options_page);

// The first program header of one kind, as its range in the loaded kernel.
struct Segment_search {
  Segment_kind kind;
  bool found = false;
  uint64_t paddr = 0, memsz = 0;
};

// Callback for for_each_segment: 0 passes over a header of another kind, 1 reports the hit.
// search_kernel treats only negative results as errors, so a hit must stay non-negative.
int find_segment(void *context, const Segment &s) {
  Segment_search &search = *static_cast<Segment_search *>(context);
  if (s.kind != search.kind)
    return 0;
  search.found = true;
  search.paddr = s.paddr;
  search.memsz = s.memsz;
  return 1;
}

// A kernel without such a header is no error here: found stays false and the caller takes its
// fallback. The address returned is the one in the header; callers still have to add load_offset.
Segment_search search_kernel(const Module_view &kernel, Segment_kind kind) {
  Segment_search search{kind};
  const char *error;
  if (for_each_segment(kernel, find_segment, &search, &error) < 0)
    panic("Can't read kernel program headers (%s)", error);
  return search;
}

// How many bytes from addr on, up to max, the loaded kernel covers without a
// gap: its Kern regions in regions_list (a record may span two adjacent
// segments). The records are found through the kernel's own headers, which
// must not make the loader touch memory the kernel does not occupy.
uint64_t kernel_bytes_from(uint64_t addr, uint64_t max) {
  if (max == 0)
    return 0;
  // last is inclusive and is held at the top of the address space if the sum would wrap.
  uint64_t last = addr + (max - 1) < addr ? ~0ULL : addr + (max - 1);
  uint64_t next = addr;  // the first byte not yet known to be covered
  // Passes repeat until one adds nothing, so the order of the list does not matter. With regions
  // 0x1000..0x1fff and 0x2000..0x2fff, addr 0x1800 and max 0x1000, next moves to 0x2000, then the
  // second region reaches last (0x27ff) and the result is 0x1000.
  for (bool grew = true; grew;) {
    grew = false;
    for (const Region &r : regions_list) {
      if (r.type != Region::Kern || r.begin() > next || r.end() < next)
        continue;
      // Tested before next is advanced: a region ending at the highest address returns here, so
      // r.end() + 1 cannot wrap to 0.
      if (r.end() >= last)
        return last - addr + 1;
      next = r.end() + 1;
      grew = true;
    }
  }
  return next - addr;
}

// Whether [addr, addr + size) lies in the loaded kernel.
bool inside_kernel(uint64_t addr, uint64_t size) {
  // An empty range counts as outside, so a zero-length segment ends in the callers' panic.
  if (size == 0 || addr + (size - 1) < addr)
    return false;
  return kernel_bytes_from(addr, size) == size;
}

// The blank at the start of text is part of the match, so an option is recognised only after a
// space. Offset 0 can mean "no value" because the page's magic lies there, never an option value.
struct Keyword {
  const char *text;
  uint32_t bit;
  size_t value_offset;  // 0: a flag without value
};

// The three value entries first, then the flag entries.
constexpr Keyword keywords[] = {
    {" -kmemsize", 0x20000, offsetof(Kernel_options_page, kmemsize)},
    {" -tbuf_entries", 0x40000, offsetof(Kernel_options_page, tbuf_entries)},
    {" -out_buf", 0x80000, offsetof(Kernel_options_page, out_buf)},
    {" -wait", 0x1, 0},
    {" -serial_esc", 0x2, 0},
    {" -noserial", 0x4, 0},
    {" -noscreen", 0x8, 0},
    {" -esc", 0x10, 0},
    {" -nokmon", 0x20, 0},
    {" -nohlt", 0x80, 0},
    {" -apic", 0x100, 0},
    {" -loadcnt", 0x200, 0},
    {" -watchdog", 0x400, 0},
    {" -irq0", 0x2000, 0},
    {" -nosfn", 0x8000, 0},
    {" -kmon_never_stop", 0x10000, 0},
};

// The end of the string is neither character, so a keyword without a separator is skipped and
// reading from p + 1 stays within the string.
bool blank_or_equals(char c) { return c == ' ' || c == '='; }

[[noreturn]] void kip_too_small(const q9_kernel_info_t *kip, const char *what, size_t needed) {
  panic("Kernel info page at %p has %lu bytes in the loaded kernel, %s need %lu",
        static_cast<const void *>(kip), static_cast<unsigned long>(kip_room(kip)), what,
        static_cast<unsigned long>(needed));
}

// The terminating empty string of a page's version-string area: the version
// text comes first whatever its length (also empty), then the features up to
// the first empty string. The strings come from the kernel image: they must
// end inside what the loaded kernel holds of the page, or the loader would
// read (and for "-utest_opts=" write) beyond it.
const char *version_area_end(const q9_kernel_info_t *kip) {
  // Has to come first: version_strings() reads the area byte from the fixed fields.
  require_kip_room(kip, q9_kernel_info_t::fixed_size, "its fixed fields");
  size_t room = kip_room(kip);
  const char *page = reinterpret_cast<const char *>(kip);
  size_t at = static_cast<size_t>(kip->version_strings() - page);
  for (bool version_text = true;; version_text = false) {
    size_t left = at < room ? room - at : 0;
    size_t length = rt::strnlen(page + at, left);
    // No NUL was found in the bytes that remain. This also catches an area starting at or beyond
    // the room, where both values are 0.
    if (length == left)
      panic(
          "Kernel info page at %p has %lu bytes in the loaded kernel, its version strings "
          "run past them",
          static_cast<const void *>(kip), static_cast<unsigned long>(room));
    // For an area at offset 960 holding "v1", "a" and "", at goes 960, 963, 965, and page + 965 is
    // returned.
    if (length == 0 && !version_text)
      return page + at;
    at += length + 1;
  }
}

// Walks a version-string area after its first string up to the empty one.
template <typename F> void for_each_feature(q9_kernel_info_t *kip, F f) {
  // Finding the end first proves that the strings terminate inside the room, which the unbounded
  // strlen calls below depend on.
  const char *end = version_area_end(kip);
  char *area = kip->version_strings();
  // The step measures s after f has run, so f may overwrite characters but must not change the
  // string's length.
  for (char *s = area + rt::strlen(area) + 1; s < end; s += rt::strlen(s) + 1)
    f(s);
}

// The first page in [first, last] that begins with the info page magic, the
// whole magic word inside the range; null when none does.
q9_kernel_info_t *find_kip_magic(uint64_t first, uint64_t last) {
  for (uint64_t a = Page::round_up(first); a < last && a >= first; a += Page::size) {
    if (last - a < 3)
      break;
    if (Le::load32(to_pointer<uint8_t>(a)) == q9_kernel_info_t::magic_value) {
      rt::printf("  found kernel info page at %lx\n", a);
      q9_kernel_info_t *kip = to_pointer<q9_kernel_info_t>(a);
      require_kip_room(kip, q9_kernel_info_t::fixed_size, "its fixed fields");
      return kip;
    }
  }
  return nullptr;
}

}  // namespace

q9_kernel_info_t *find_kip(const Module_view &kernel, uint64_t load_offset, unsigned node) {
  Segment_search kip_segment = search_kernel(kernel, Segment_kind::Kip);
  Segment_search options = search_kernel(kernel, Segment_kind::Kernel_options);
  kernel_records = Kernel_records();
  kernel_records.known = true;
  if (options.found) {
    kernel_records.options_first = options.paddr + load_offset;
    kernel_records.options_end = kernel_records.options_first + options.memsz;
  }
  if (kip_segment.found) {
    uint64_t first = kip_segment.paddr + load_offset;
    kernel_records.kip_first = first;
    kernel_records.kip_end = first + kip_segment.memsz;
    if (!inside_kernel(first, kip_segment.memsz))
      panic("Kernel info page segment lies outside the loaded kernel");
    for (uint64_t off = 0;
         off < kip_segment.memsz && kip_segment.memsz - off >= q9_kernel_info_t::fixed_size;
         off += Page::size) {
      q9_kernel_info_t *kip = to_pointer<q9_kernel_info_t>(first + off);
      if (kip->node_number() == node) {
        rt::printf("  found node %u kernel info page (via ELF) at %p\n", node,
                   static_cast<void *>(kip));
        return kip;
      }
    }
    return nullptr;
  }

  for (Region *r = regions_list.begin(); r != regions_list.end(); ++r) {
    if (r->type != Region::Kern)
      continue;
    // Only what of the region is RAM is read: a region the kernel's headers
    // put elsewhere is no memory to search.
    for (Region *ram = ram_list.begin(); ram != ram_list.end(); ++ram) {
      if (!ram->overlaps(*r))
        continue;
      uint64_t first = r->begin() > ram->begin() ? r->begin() : ram->begin();
      uint64_t last = r->end() < ram->end() ? r->end() : ram->end();
      if (q9_kernel_info_t *kip = find_kip_magic(first, last))
        return kip;
    }
  }
  panic("could not find kernel info page, maybe your kernel is too old");
}

void copy_version_strings(const q9_kernel_info_t *first, q9_kernel_info_t *other) {
  const char *area = first->version_strings();
  const char *s = version_area_end(first);
  // The terminating empty string is copied too: without it the other page's
  // own longer strings would show through as features.
  size_t length = static_cast<size_t>(s - area) + 1;
  size_t offset = static_cast<size_t>(area - reinterpret_cast<const char *>(first));
  require_kip_room(other, q9_kernel_info_t::fixed_size, "its fixed fields");
  require_kip_room(other, offset + length, "the first node's version strings");
  // Must precede the memcpy: other->version_strings() derives its address from this byte, and the
  // room check above assumed the first page's offset.
  other->raw[q9_kernel_info_t::version_area] = first->raw[q9_kernel_info_t::version_area];
  rt::memcpy(other->version_strings(), area, length);
}

size_t kip_room(const q9_kernel_info_t *kip) {
  const Kernel_records &k = kernel_records;
  uint64_t at = to_address(kip);
  uint64_t room = kernel_bytes_from(at, q9_kernel_info_t::page_size);
  if (k.kip_first < k.kip_end && k.kip_first <= at && at < k.kip_end && k.kip_end - at < room)
    room = k.kip_end - at;
  // The options records are filled too: nothing for the info page lands
  // on them.
  uint64_t options_first = k.options_first, options_end = k.options_end;
  if (!k.known)
    return static_cast<size_t>(room);
  if (options_first == options_end) {
    options_first = Page::round_up(at + q9_kernel_info_t::fixed_size);
    options_end = options_first + options_size;
  }
  if (options_first <= at && at < options_end)
    room = 0;
  else if (at < options_first && options_first - at < room)
    room = options_first - at;
  return static_cast<size_t>(room);
}

void require_kip_room(const q9_kernel_info_t *kip, size_t needed, const char *what) {
  if (kip_room(kip) < needed)
    kip_too_small(kip, what, needed);
}

Kernel_options_page *find_kernel_options(const Module_view &kernel, uint64_t load_offset,
                                         unsigned node, q9_kernel_info_t *kip) {
  Kernel_options_page *kop = nullptr;
  Segment_search options = search_kernel(kernel, Segment_kind::Kernel_options);
  if (options.found) {
    uint64_t first = options.paddr + load_offset;
    if (!inside_kernel(first, options.memsz))
      panic("Kernel options segment lies outside the loaded kernel");
    // Records lie back to back, 192 bytes apart, and are chosen by their own node field, not by
    // their position.
    for (uint64_t off = 0; off < options.memsz && options.memsz - off >= options_size;
         off += options_size) {
      Kernel_options_page *candidate = to_pointer<Kernel_options_page>(first + off);
      if (candidate->node == node) {
        kop = candidate;
        break;
      }
    }
    if (!kop)
      panic("Cannot find node in kernel options page");
    rt::printf("  found node %u kernel options (via ELF) at %p\n", node, static_cast<void *>(kop));
  } else {
    rt::printf("  assuming kernel options directly following the KIP.\n");
    // For an info page at 0x80001000 the fixed part ends at 0x800012f8, so the options page is
    // expected at 0x80002000.
    uint64_t a = to_address(kip) + q9_kernel_info_t::fixed_size;
    a = Page::round_up(a);
    if (!inside_kernel(a, options_size))
      panic("Could not find kernel options page");
    kop = to_pointer<Kernel_options_page>(a);
  }
  // Both paths end in these checks. The apply functions write at fixed offsets, so a page with
  // another layout version must not get past here.
  if (kop->magic != Kernel_options_page::magic_value)
    panic("Could not find kernel options page");
  if (kop->version != Kernel_options_page::required_version)
    panic("Cannot boot kernel with incompatible options version: %lu, need %u",
          static_cast<unsigned long>(kop->version), Kernel_options_page::required_version);
  return kop;
}

void apply_kernel_cmdline(const char *cmdline, Kernel_options_page *kop) {
  if (!cmdline)
    cmdline = "";
  uint8_t *page = reinterpret_cast<uint8_t *>(kop);
  // Starts from the flags already in the page, so options built into the kernel survive; the
  // result is stored once, after the keywords are parsed.
  uint32_t flags = kop->flags;

  for (const Keyword &k : keywords)
    if (!k.value_offset && rt::strstr(cmdline, k.text))
      flags |= k.bit;

  for (const Keyword &k : keywords) {
    if (!k.value_offset)
      continue;
    const char *p = rt::strstr(cmdline, k.text);
    if (!p)
      continue;
    p += rt::strlen(k.text);
    // Also rejects longer words that merely begin with the keyword, such as " -out_buffer". Only
    // the first occurrence on the line is looked at.
    if (!blank_or_equals(*p))
      continue;
    flags |= k.bit;
    // Base 0 lets the number's prefix choose its base: " -kmemsize=0x1000" stores 4096.
    Le::store32(page + k.value_offset, static_cast<uint32_t>(rt::strtol(p + 1, nullptr, 0)));
  }

  if (const char *p = rt::strstr(cmdline, " -kmon_cmd")) {
    p += rt::strlen(" -kmon_cmd");
    if (blank_or_equals(*p)) {
      flags |= kernel_flag_kmon_cmd;
      ++p;
      size_t n = 0;
      // Stops at a blank, the end of the line or 127 characters, so the NUL written at index n
      // always fits the 128-byte field.
      while (n < Kernel_options_page::kmon_cmd_size - 1 && p[n] && p[n] != ' ')
        ++n;
      rt::memcpy(page + offsetof(Kernel_options_page, kmon_cmd), p, n);
      page[offsetof(Kernel_options_page, kmon_cmd) + n] = 0;
    }
  }
  kop->flags = flags;

  if (rt::strstr(cmdline, "-comport") || rt::strstr(cmdline, "-comspeed") ||
      rt::strstr(cmdline, "-comirq"))
    rt::printf(
        "WARNING: Command line options -comport, -comspeed and -comirq\n"
        "         have been moved to bootstrap and are shared between\n"
        "         Tolvan and bootstrap now. Please remove them from\n"
        "         your Tolvan command line, they do not have an effect\n"
        "         there.\n");
}

// Replaces the whole UART record, so kernel_uart must be filled in beforehand. The flags only gain
// bits, so the order relative to apply_kernel_cmdline does not matter.
void apply_kernel_uart(Kernel_options_page *kop) {
  kop->uart = kernel_uart;
  kop->flags = kop->flags | kernel_uart_flags;
}

bool kernel_has_feature(q9_kernel_info_t *kip, const char *feature) {
  bool found = false;
  // Whole strings are compared: a feature that merely starts with the wanted text is no match.
  for_each_feature(kip, [&](char *s) { found = found || rt::strcmp(s, feature) == 0; });
  return found;
}

void apply_utest_opts(const char *cmdline, q9_kernel_info_t *kip) {
  static const char option[] = "-utest_opts=";
  static const char placeholder[] = "utest_opts=";
  const char *p = find_option(cmdline, option);
  if (!p)
    return;
  const char *arg = p + sizeof(option) - 1;
  size_t n = 0;
  while (arg[n] && !rt::isspace(arg[n]))
    ++n;
  // Fills each matching placeholder, not just the first. The text after "utest_opts=" sets the
  // room: a 27-character string has room for 16, so a 20-character argument is cut to 16 with a
  // warning.
  for_each_feature(kip, [&](char *s) {
    if (rt::strncmp(s, placeholder, sizeof(placeholder) - 1) != 0)
      return;
    size_t room = rt::strlen(s) - (sizeof(placeholder) - 1);
    if (room < n)
      rt::printf("Warning: %s argument too long for feature placeholder. Truncated to fit.\n",
                 option);
    // No NUL is written and the copy stays within the old text, so the string keeps its length, as
    // for_each_feature requires.
    rt::memcpy(s + sizeof(placeholder) - 1, arg, room < n ? room : n);
  });
}
