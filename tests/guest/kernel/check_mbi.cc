// Checks of the module information block: its header, the order and
// placement of the entries, the string area, and every module's bytes
// against the checksum that its command line carries ("crc32=XXXXXXXX").

#include "crc32.h"
#include "handoff.h"
#include "kip_layout.h"
#include "le.h"
#include "print.h"
#include "report.h"
#include "text.h"

namespace kernel {
namespace {

uint64_t page_up(uint64_t a) { return (a + 0xFFF) & ~uint64_t(0xFFF); }

uint64_t padded(const char *s) { return (guest::text_length(s) + 1 + 7) & ~uint64_t(7); }

// The command lines must follow the entries back to back, each padded to 8
// bytes, and lie in RAM. Returns the index of the first entry that breaks
// this, or the count when all are fine.
unsigned check_string_area(const Handoff &h, const Mbi &m) {
  uint64_t at = m.address() + mbi_header_size + uint64_t(m.mods_count()) * mbi_entry_size;
  for (unsigned i = 0; i < m.mods_count(); ++i) {
    uint64_t text = m.entry(i).cmdline;
    if (text != at || !in_ram(h.board, text, 1))
      return i;
    at += padded(reinterpret_cast<const char *>(text));
  }
  return m.mods_count();
}

// The file name: the first word of a command line.
int name_length(const char *cmdline) {
  int n = 0;
  while (cmdline[n] && cmdline[n] != ' ')
    ++n;
  return n;
}

}  // namespace

void find_mbi(Handoff &h) {
  uint64_t addr = guest::load_u64(h.kip, KIP_MBI);
  if (!check(addr && (addr & 0xFFF) == 0 && in_ram(h.board, addr, 0x1000),
             "kip: module information block address set, page-aligned, in RAM", "address %lx",
             addr))
    return;
  auto block = reinterpret_cast<const uint8_t *>(addr);
  Mbi m(block);
  uint32_t n = m.mods_count();
  bool header = m.flags() == 0 && guest::load_u64(block, 8) == 0 &&
                m.mods_addr() == addr + mbi_header_size && guest::load_u32(block, 28) == 0 &&
                guest::load_u64(block, 32) == 0 && guest::load_u64(block, 40) == 0 && n >= 3 &&
                n <= mbi_max_entries;
  if (!check(header, "mbi: header (flags 0, mods_addr = block + 48, 3 to 128 entries, no VBE)",
             "flags %lx, mods_addr %lx, count %u", m.flags(), m.mods_addr(), n))
    return;
  unsigned bad = check_string_area(h, m);
  if (!check(bad == n, "mbi: command lines follow the entries in order, padded to 8 bytes",
             "entry %u's command line at %lx", bad, bad < n ? m.entry(bad).cmdline : 0))
    return;
  h.mbi = reinterpret_cast<const uint8_t *>(addr);
  h.cmdline = reinterpret_cast<const char *>(m.entry(0).cmdline);
  note("kernel command line: %s", h.cmdline);
}

void check_modules(const Handoff &h) {
  if (!check(h.mbi, "modules: module information block usable"))
    return;
  Mbi m(h.mbi);
  unsigned n = m.mods_count();
  note("module information block at %lx: %u modules, %lx bytes", m.address(), n, m.block_size());

  if (h.words.has_mods)
    check(n == h.words.mods, "mbi: module count as the boot image holds", "%u, expected %u", n,
          h.words.mods);
  // Root tasks for other nodes come before the one that runs here.
  const unsigned task = h.words.roottask;
  bool kinds = task < n && m.entry(0).flags == 1 && m.entry(1).flags == 2;
  for (unsigned i = 2; kinds && i <= task; ++i)
    kinds = m.entry(i).flags == 3;
  unsigned other_bad = 0;
  for (unsigned i = task + 1; i < n && !other_bad; ++i)
    if (m.entry(i).flags != 0)
      other_bad = i;
  check(kinds && !other_bad, "mbi: kernel, root pager, root task first, then the others (kind 0)",
        "kinds %lu %lu %lu, entry %u kind %lu", m.entry(0).flags, m.entry(1).flags,
        m.entry(2).flags, other_bad, m.entry(other_bad).flags);

  // All modules in one run at or above the module address, each on its
  // own pages, in some order: sorted by start they follow page after page.
  // The device tree stays where the firmware put it.
  auto tree = reinterpret_cast<uint64_t>(h.fdt);
  unsigned run = n - (h.fdt ? 1 : 0);
  uint64_t lowest = ~uint64_t(0);
  unsigned bad = n;
  for (unsigned i = 0; i < n; ++i) {
    Mbi_entry e = m.entry(i);
    if (h.fdt && e.start == tree)
      continue;
    if (bad == n && ((e.start & 0xFFF) || e.end <= e.start || e.start < h.words.modaddr ||
                     !in_ram(h.board, e.start, e.end - e.start)))
      bad = i;
    if (e.start < lowest)
      lowest = e.start;
  }
  check(bad == n, "mbi: modules page-aligned, non-empty, in RAM, at or above the module address",
        "entry %u [%lx, %lx), module address %lx", bad, bad < n ? m.entry(bad).start : 0,
        bad < n ? m.entry(bad).end : 0, h.words.modaddr);
  uint64_t at = lowest;
  unsigned placed = 0;
  for (bool progress = true; progress && placed < run;) {
    progress = false;
    for (unsigned i = 0; i < n; ++i)
      if (m.entry(i).start == at && m.entry(i).end > at) {
        at = page_up(m.entry(i).end);
        ++placed;
        progress = true;
      }
  }
  check(placed == run, "mbi: modules form one run, page after page",
        "only %u of %u follow each other from %lx", placed, run, lowest);

  for (unsigned i = 0; i < n; ++i) {
    Mbi_entry e = m.entry(i);
    auto cmdline = reinterpret_cast<const char *>(e.cmdline);
    int len = name_length(cmdline);
    note("module %2u kind %lu [%9lx, %9lx) %.*s", i, e.flags, e.start, e.end, len, cmdline);
    char name[96];
    if (h.words.has_preset && e.flags >= 1 && e.flags <= 3) {
      // The loader released these file bytes before it preset free RAM.
      uint64_t odd = 0;
      for (uint64_t a = e.start; a < page_up(e.end) && !odd; ++a)
        if (*reinterpret_cast<const volatile uint8_t *>(a) != h.words.preset)
          odd = a;
      guest::format(name, sizeof(name), "module %u %.*s: released file bytes preset", i, len,
                    cmdline);
      check(!odd, name, "byte at %lx is %x, not %x", odd,
            odd ? *reinterpret_cast<const volatile uint8_t *>(odd) : 0, h.words.preset);
      continue;
    }
    // The board's own module, the device tree: judged on its own.
    if (h.fdt && e.start == reinterpret_cast<uint64_t>(h.fdt))
      continue;
    guest::format(name, sizeof(name), "module %u %.*s: bytes match its crc32=", i, len, cmdline);
    const char *crc_word = guest::find_word(cmdline, "crc32=");
    if (!crc_word) {
      check(false, name, "no crc32= in its command line");
      continue;
    }
    const char *end;
    uint32_t want = uint32_t(guest::read_hex(crc_word + 6, &end));
    uint32_t got = guest::crc32(reinterpret_cast<const void *>(e.start), e.end - e.start);
    check(got == want, name, "crc32 %08x, command line says %08x", got, want);
  }
}

}  // namespace kernel
