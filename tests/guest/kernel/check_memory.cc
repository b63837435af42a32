// Checks of the memory descriptors: RAM as the board reports it (cut to
// "-maxmem="), every reservation the kernel knows of, no overlaps among the
// reservations, and with "-presetmem=" every free byte set.

#include "handoff.h"
#include "report.h"

namespace kernel {
namespace {

// Rounds up to the next 4 KiB boundary and leaves an aligned address alone: 0x1234 gives 0x2000,
// 0x2000 stays 0x2000.
uint64_t page_up(uint64_t a) { return (a + 0xFFF) & ~uint64_t(0xFFF); }

// Compares descriptors and expected ranges pairwise, in list order, and stops at the first pair
// that differs. The count of equal pairs is then also the index of the first bad one, which the
// failure message relies on.
void check_ram(const Handoff &h) {
  const Descriptors &ds = h.descriptors;
  const Ram_map &want = h.expected_ram;
  // The loader reports RAM inward to whole KiB.
  unsigned matching = 0;
  while (matching < want.count && matching < ds.ram_count) {
    const Descriptor &d = ds.d[matching];
    // The start rounds up and the exclusive end rounds down, so a partial KiB at either edge is
    // dropped. A range [0x201, 0x9FF] becomes [0x400, 0x7FF]. Since last is inclusive, it is
    // turned into an end by + 1 before the masking and back by - 1 after it.
    uint64_t first = (want.range[matching].first + 0x3FF) & ~uint64_t(0x3FF);
    uint64_t last = ((want.range[matching].last + 1) & ~uint64_t(0x3FF)) - 1;
    if (d.first != first || d.last != last || d.flag || d.sub_type)
      break;
    ++matching;
  }
  for (unsigned i = 0; i < ds.ram_count; ++i)
    note("RAM descriptor      [%9lx, %9lx]", ds.d[i].first, ds.d[i].last);
  // Both counts have to agree with the expected one: the matching count alone would let an extra
  // RAM descriptor at the end of the list pass.
  check(h.board_ok && matching == want.count && ds.ram_count == want.count,
        "memory: RAM descriptors as the board reports its RAM",
        "%u RAM descriptors, %u expected, the first %u as expected (board RAM %lx-%lx)",
        ds.ram_count, want.count, matching, want.count ? want.range[0].first : 0,
        want.count ? want.range[0].last : 0);
}

void check_reservations_disjoint(const Descriptors &ds) {
  // Zero can stand for "no overlap found" because b starts at a + 1 and so is at least 1. Setting
  // b_bad ends both loops, which keeps the first overlapping pair for the message. Both ends are
  // inclusive, so regions that merely touch, such as [0, 0xFFF] and [0x1000, 0x1FFF], do not count
  // as overlapping.
  unsigned a_bad = 0, b_bad = 0;
  for (unsigned a = ds.ram_count; a < ds.count && !b_bad; ++a)
    for (unsigned b = a + 1; b < ds.count && !b_bad; ++b)
      if (ds.d[a].first <= ds.d[b].last && ds.d[b].first <= ds.d[a].last) {
        a_bad = a;
        b_bad = b;
      }
  check(!b_bad, "memory: reserved descriptors do not overlap",
        "[%lx, %lx] type %x and [%lx, %lx] type %x", ds.d[a_bad].first, ds.d[a_bad].last,
        ds.d[a_bad].type, ds.d[b_bad].first, ds.d[b_bad].last, ds.d[b_bad].type);
}

// Every byte of RAM that no reserved descriptor covers must hold the value.
void check_preset(const Handoff &h) {
  const Descriptors &ds = h.descriptors;
  uint8_t v = h.words.preset;
  // The multiplication copies the byte into all eight lanes: 0x5A gives 0x5A5A5A5A5A5A5A5A.
  uint64_t pattern = 0x0101010101010101ull * v;
  uint64_t checked = 0;
  // Address of the first wrong byte; as soon as it is nonzero every loop below ends.
  uint64_t odd = 0;
  for (unsigned r = 0; r < ds.ram_count && !odd; ++r) {
    uint64_t at = ds.d[r].first;
    uint64_t end = ds.d[r].last + 1;
    while (at < end && !odd) {
      // Asking for the single byte at the current position tells whether it lies in a reservation.
      // If so, the scan resumes right behind that reservation, which may already be past the end
      // of this RAM range.
      const Descriptor *taken = reserved_overlap(ds, at, at + 1);
      if (taken) {
        at = taken->last + 1;
        continue;
      }
      // The free gap runs up to the nearest reservation that starts above the current position, or
      // to the end of the RAM range. The whole list is searched, so the reservations need not be
      // sorted.
      uint64_t gap_end = end;
      for (unsigned i = ds.ram_count; i < ds.count; ++i)
        if (ds.d[i].first > at && ds.d[i].first < gap_end)
          gap_end = ds.d[i].first;
      // Aligned words are compared eight bytes at a time and the ragged edges bytewise. For a gap
      // [0x1003, 0x1015) that means bytes 0x1003 to 0x1007, the word at 0x1008, then bytes 0x1010
      // to 0x1014.
      for (uint64_t a = at; a < gap_end && !odd;) {
        if ((a & 7) == 0 && a + 8 <= gap_end) {
          // A wrong word is read again byte by byte so that the report names the exact address.
          if (*reinterpret_cast<const volatile uint64_t *>(a) != pattern)
            for (unsigned k = 0; k < 8 && !odd; ++k)
              if (*reinterpret_cast<const volatile uint8_t *>(a + k) != v)
                odd = a + k;
          a += 8;
        } else {
          if (*reinterpret_cast<const volatile uint8_t *>(a) != v)
            odd = a;
          ++a;
        }
      }
      checked += gap_end - at;
      at = gap_end;
    }
  }
  // Requiring a nonzero number of checked bytes keeps the test from passing when there was no free
  // RAM to look at.
  check(!odd && checked, "memory: every free byte of RAM preset",
        "byte at %lx is %x, not %x (%lu bytes checked)", odd,
        odd ? *reinterpret_cast<const volatile uint8_t *>(odd) : 0, v, checked);
  note("%lu KiB of free RAM checked for %x", checked >> 10, v);
}

}  // namespace

// Works on the split at ram_count: entries below it are RAM, the rest reservations. The first
// check confirms that no RAM entry follows a reserved one, since the later loops would take such
// an entry for a reservation.
void check_memory(const Handoff &h) {
  const Descriptors &ds = h.descriptors;
  check(ds.count > 0 && ds.ram_first && ds.known_types,
        "memory: descriptors present, RAM first, only known types",
        "%u descriptors, RAM first %d, known types %d", ds.count, ds.ram_first, ds.known_types);
  check_ram(h);
  for (unsigned i = ds.ram_count; i < ds.count; ++i)
    note("reserved descriptor [%9lx, %9lx] type %x sub-type %u flag %u", ds.d[i].first,
         ds.d[i].last, ds.d[i].type, ds.d[i].sub_type, ds.d[i].flag);
  check_reservations_disjoint(ds);
  if (!h.board.cortex_a76)
    check(covered(ds, 0, 0x1000, type_arch),
          "memory: first page reserved (Arch) for the CPU spin area");
  auto kbegin = reinterpret_cast<uint64_t>(__kernel_start);
  auto kend = reinterpret_cast<uint64_t>(__kernel_end);
  // Sub-type and flag must both be 0 here, while the first-page check above leaves them open.
  check(covered(ds, kbegin, kend, type_kern, 0, 0), "memory: kernel image reserved (Kern)",
        "[%lx, %lx) not covered", kbegin, kend);

  if (h.mbi) {
    Mbi m(h.mbi);
    check(covered(ds, m.address(), m.address() + m.block_size(), type_root, 7),
          "memory: module information block reserved (Root, sub-type 7)", "[%lx, %lx) not covered",
          m.address(), m.address() + m.block_size());
    // Both hold the module index plus one, so that 0 can mean "none" although module 0 is a valid
    // answer; the messages subtract the one again.
    unsigned unreserved = 0, still_taken = 0;
    for (unsigned i = 0; i < m.mods_count(); ++i) {
      Mbi_entry e = m.entry(i);
      // Root tasks for other nodes are never loaded: they stay modules.
      bool loaded = e.flags >= 1 && e.flags <= 3 && (e.flags != 3 || i == h.words.roottask);
      // The tree is reserved with sub-type 0, not 7, so the module rule below would fail for it.
      // This needs h.fdt to be set before this function runs.
      bool tree = h.fdt && e.start == reinterpret_cast<uint64_t>(h.fdt);  // checked on its own
      if (tree)
        continue;
      if (loaded) {
        // The ELF files of the three programs are released once loaded.
        if (!still_taken && reserved_overlap(ds, e.start, page_up(e.end)))
          still_taken = i + 1;
      } else if (!unreserved && !covered(ds, e.start, e.end, type_root, 7)) {
        unreserved = i + 1;
      }
    }
    check(!unreserved, "memory: modules reserved (Root, sub-type 7)", "module %u not covered",
          unreserved - 1);
    check(!still_taken, "memory: file bytes of kernel, root pager and root task released",
          "module %u still reserved", still_taken - 1);
  }
  if (h.words.has_preset)
    check_preset(h);
}

}  // namespace kernel
