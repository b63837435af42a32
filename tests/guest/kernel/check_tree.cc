// The Cortex-A76 board has no mailbox: what it is comes from the device
// tree the loader hands on as the module ".fdt" (the firmware's own). The
// checks: the module is there and a whole tree, it is the machine's (its
// RAM as the run says the machine has), and the loader reserved it and the
// tree's reserved memory.

#include "crc32.h"
#include "handoff.h"
#include "print.h"
#include "report.h"
#include "text.h"

namespace kernel {
namespace {

// These two stand in when the tree names no console that can be resolved.
constexpr uint64_t board_uart = 0x107D001000;  // the board's own PL011
constexpr uint16_t board_uart_irq = 153;

}  // namespace

// Takes the loader's own RAM descriptors as the board's RAM, so comparing the two afterwards
// proves nothing about the loader. Ranges beyond the capacity of Ram_map are dropped. Setting
// cortex_a76 also makes check_memory leave out the first-page check and makes the programs receive
// the PL011 address.
void assume_descriptor_ram(Handoff &h) {
  h.board.cortex_a76 = true;
  h.board.physical.count = 0;
  for (unsigned i = 0; i < h.descriptors.ram_count && i < Ram_map::capacity; ++i)
    h.board.physical.range[h.board.physical.count++] =
        Range{h.descriptors.d[i].first, h.descriptors.d[i].last};
}

// Fills h.fdt, h.fdt_size, h.tree and h.board from the ".fdt" module. On a false return h.board is
// unchanged, but h.fdt may already be set if the module was found and its content then rejected.
bool learn_board_from_tree(Handoff &h) {
  const Mbi_entry *found = nullptr;
  // Declared outside the loop because found points to it. The loop ends on the first match, so the
  // entry is not overwritten by a later module.
  Mbi_entry e{};
  if (h.mbi) {
    Mbi m(h.mbi);
    for (unsigned i = 0; i < m.mods_count() && !found; ++i) {
      e = m.entry(i);
      if (guest::text_equal(reinterpret_cast<const char *>(e.cmdline), ".fdt"))
        found = &e;
    }
  }
  if (!check(found && e.flags == 0 && e.end > e.start,
             "board: the loader hands on a device tree as module \".fdt\" (kind 0)"))
    return false;
  // Set before the content is judged: check_memory recognises the tree's module by this address,
  // and check_tree_reserved does nothing while it is null.
  h.fdt = reinterpret_cast<const uint8_t *>(e.start);
  h.fdt_size = e.end - e.start;
  h.tree = read_fdt(h.fdt, h.fdt_size);
  const Fdt_board &t = h.tree;
  if (!check(t.valid, "board: \".fdt\" is a whole tree, as long as its header says",
             "[%lx, %lx), header size %u", e.start, e.end, t.total_size))
    return false;
  uint32_t crc = guest::crc32(h.fdt, h.fdt_size);
  note("device tree at %lx: %lu bytes, crc32 %08x, %u RAM ranges, %u reserved, UART %s %lx",
       e.start, h.fdt_size, crc, t.ram.count, t.reserved.count, t.uart_found ? "at" : "none",
       t.uart_base);
  if (!check(t.ram.count > 0, "board: the tree describes RAM"))
    return false;

  Board &b = h.board;
  b.physical = t.ram;
  b.uart_shift = 0;
  if (t.uart_found) {
    b.uart_base = t.uart_base;
    b.uart_rate = t.uart_clock;
    // A baud rate in the tree wins. Without one, 115200 is assumed if the UART clock is known, and
    // 0 is expected if neither is.
    b.uart_baud = t.uart_baud ? t.uart_baud : t.uart_clock ? 115200 : 0;
    b.uart_irq = t.uart_irq;
  } else {
    b.uart_base = board_uart;
    b.uart_rate = 0;
    b.uart_baud = 0;
    b.uart_irq = board_uart_irq;
  }
  return true;
}

// Needs h.fdt and h.tree from learn_board_from_tree, and returns without a check when there is no
// tree.
void check_tree_reserved(const Handoff &h) {
  if (!h.fdt)
    return;
  if (h.words.has_board_ram) {
    const Ram_map &ram = h.tree.ram;
    // The tree must describe the machine's RAM as exactly one range; the same RAM split into two
    // ranges fails.
    check(ram.count == 1 && ram.range[0].first == h.words.board_ram_first &&
              ram.range[0].last == h.words.board_ram_last,
          "board: \".fdt\" is the machine's tree (its RAM as the machine has)",
          "%u ranges, the first [%lx, %lx], the machine's [%lx, %lx]", ram.count,
          ram.count ? ram.range[0].first : 0, ram.count ? ram.range[0].last : 0,
          h.words.board_ram_first, h.words.board_ram_last);
  }
  const Descriptors &ds = h.descriptors;
  auto start = reinterpret_cast<uint64_t>(h.fdt);
  check(covered(ds, start, start + h.fdt_size, type_root, 0),
        "memory: the device tree reserved (Root, sub-type 0)", "[%lx, %lx) not covered", start,
        start + h.fdt_size);
  // Index plus one of the first range that is not covered, 0 for none. The ranges have inclusive
  // ends while covered() takes an exclusive one, hence the + 1 on last. A tree without reserved
  // ranges passes.
  unsigned bad = 0;
  for (unsigned i = 0; i < h.tree.reserved.count && !bad; ++i)
    if (!covered(ds, h.tree.reserved.range[i].first, h.tree.reserved.range[i].last + 1, type_arch))
      bad = i + 1;
  char name[96];
  guest::format(name, sizeof(name), "memory: the tree's %u reserved-memory ranges reserved (Arch)",
                h.tree.reserved.count);
  check(!bad, name, "[%lx, %lx] not covered", bad ? h.tree.reserved.range[bad - 1].first : 0,
        bad ? h.tree.reserved.range[bad - 1].last : 0);
}

}  // namespace kernel
