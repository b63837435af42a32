#include "boot_modules/placement.h"

#include "ARCH-arm64/platform.h"
#include "address.h"
#include "boot_assert.h"
#include "boot_modules/free_ram.h"
#include "boot_modules/image_format.h"
#include "boot_modules/image_state.h"
#include "boot_modules/provider.h"
#include "decompress.h"
#include "page.h"
#include "panic.h"
#include "region.h"
#include "rt/string.h"
#include "uefi/output.h"
#include "written_ranges.h"


Module_sort_order module_sort_order;

namespace {

void erase_module_regions() {
  for (Region *r = regions_list.begin(); r != regions_list.end();) {
    if (r->name == module_region_name)
      regions_list.erase(r);
    else
      ++r;
  }
}

void reserve_module(uint64_t target, uint64_t size) {
  regions_list.add(Region::start_size(target, size, module_region_name, Region::Root, 0));
}

// A module's target must lie in RAM and clear of everything reserved.
void check_target(uint64_t target, uint64_t size) {
  Region range = Region::start_size(target, size);
  if (!ram_list.find_containing(range))
    panic("Panic: Would move outside of RAM");
  if (Region *r = regions_list.find_overlap(range)) {
    rt::printf("ERROR: module target [%p-%p) overlaps\n", to_pointer<void>(target),
               to_pointer<void>(target + size - 1));
    print_region(*r);
    regions_list.dump();
    panic("cannot move module");
  }
}

// The zeros from the module's end to the end of its last page, and the
// whole range noted for the cache maintenance before the kernel starts.
void finish_target(uint8_t *to, uint64_t target, uint64_t size) {
  rt::memset(to + size, 0, Page::round_up(target + size) - (target + size));
  written_for_kernel.note(to_address(to), Page::round_up(target + size) - target);
}

bool overlaps(uint64_t a_first, uint64_t a_size, uint64_t b_first, uint64_t b_size) {
  return a_size && b_size && a_first < b_first + b_size && b_first < a_first + a_size;
}

// ---- the order of the moves ------------------------------------------------
//
// Every module has its stored bytes (source) and a page-aligned target in the
// run, as large as the module the kernel sees. A move is safe when its target
// overlaps no source of a module that has not moved yet, and, for a module
// that is unpacked, not its own source either (a plain one is copied with
// memmove). A move only ever removes a source, so a safe move stays safe
// until it is made. With plain modules only, moving the up-movers highest
// first and then the down-movers lowest first makes every move safe in turn;
// unpacked modules grow, so that order is the preferred one and a move that
// is not yet safe waits. When no move is safe, some waiting source lies in
// the run: it is copied out of the way first.

struct Run_module {
  unsigned index;
  Module_view view;
  uint64_t target, reserved;  // reserved: the module's size rounded to pages
  bool moved;
};
Run_module run[Module_sort_order::capacity];
unsigned preferred[Module_sort_order::capacity];

bool source_in_way(const Run_module &waiting, uint64_t first, uint64_t size) {
  return !waiting.moved && overlaps(waiting.view.start, waiting.view.stored_size(), first, size);
}

bool safe_to_move(unsigned pos, unsigned n) {
  const Run_module &m = run[pos];
  if (m.view.compressed && overlaps(m.view.start, m.view.stored_size(), m.target, m.reserved))
    return false;
  for (unsigned q = 0; q < n; ++q)
    if (q != pos && source_in_way(run[q], m.target, m.reserved))
      return false;
  return true;
}

// Free RAM for size bytes clear of the run and of every waiting source.
uint64_t place_out_of_the_way(uint64_t size, uint64_t run_first, uint64_t run_size, unsigned n) {
  for (uint64_t min = 0;;) {
    uint64_t at = find_free_ram(size, min, ~0ull, Page::size_log2);
    if (!at)
      return 0;
    uint64_t in_way_end = 0;  // just past the highest thing in the way
    if (overlaps(at, size, run_first, run_size))
      in_way_end = run_first + run_size;
    for (unsigned q = 0; q < n; ++q)
      if (source_in_way(run[q], at, size) && run[q].view.end > in_way_end)
        in_way_end = run[q].view.end;
    if (!in_way_end)
      return at;
    min = in_way_end;
  }
}

void shift_out_of_the_way(Module_provider &provider, unsigned pos, uint64_t run_first,
                          uint64_t run_size, unsigned n) {
  Run_module &m = run[pos];
  uint64_t at = place_out_of_the_way(Page::round_up(m.view.stored_size()), run_first, run_size, n);
  if (!at)
    panic(
        "fatal: could not find free RAM to move module %u out of the way of the module run\n"
        "       need %lx bytes",
        m.index, Page::round_up(m.view.stored_size()));
  provider.shift_module(m.index, at);
  m.view = provider.module_view(m.index, 1);
}

}  // namespace

void sort_insert(unsigned index, Module_provider &provider) {
  Module_sort_order &order = module_sort_order;
  if (order.count == Module_sort_order::capacity)
    panic("too much modules for module sorter");
  uint64_t start = provider.module_view(index, 0).start;
  unsigned pos = order.count;
  for (unsigned i = 0; i < order.count; ++i)
    if (provider.module_view(order.index[i], 0).start > start) {
      pos = i;
      break;
    }
  for (unsigned i = order.count; i > pos; --i)
    order.index[i] = order.index[i - 1];
  order.index[pos] = static_cast<uint16_t>(index);
  ++order.count;
}

namespace {

// The run's size: each module takes the pages of the size the kernel sees.
uint64_t run_size(Module_provider &provider, unsigned n) {
  uint64_t total = 0;
  for (unsigned i = 0; i < n; ++i)
    total += Page::round_up(provider.module_view(i, 1).size());
  return total;
}

// The lowest free RAM for the run at or above the module address; the
// loader stops, showing both lists, when there is none.
uint64_t find_run(uint64_t total, uint64_t module_address) {
  uint64_t dest = find_free_ram(total, module_address, ~0ull, Page::size_log2);
  if (!dest) {
    rt::printf(
        "fatal: could not find free RAM region for modules\n"
        "       need %lx bytes above %lx\n",
        total, module_address);
    ram_list.dump();
    regions_list.dump();
    rt::exit(5);
  }
  return dest;
}

// Each module's target in address order from dest, and the preferred order
// of the moves.
void plan_run(Module_provider &provider, unsigned n, uint64_t dest) {
  module_sort_order.count = 0;
  for (unsigned i = 0; i < n; ++i)
    sort_insert(i, provider);

  uint64_t target = dest;
  for (unsigned pos = 0; pos < n; ++pos) {
    Run_module &m = run[pos];
    m.index = module_sort_order.index[pos];
    m.view = provider.module_view(m.index, 1);
    m.target = target;
    m.reserved = Page::round_up(m.view.size());
    m.moved = false;
    target += m.reserved;
  }
  // K: the first sorted position whose target lies below its module; the
  // ones before it move up (highest first), the rest down (lowest first).
  unsigned k = 0;
  while (k < n && run[k].target >= run[k].view.start)
    ++k;
  unsigned count = 0;
  for (unsigned pos = k; pos-- > 0;)
    preferred[count++] = pos;
  for (unsigned pos = k; pos < n; ++pos)
    preferred[count++] = pos;
}

// Makes the first safe move in the preferred order, again and again; when
// none is safe, first shifts a waiting source out of the run's way.
void move_modules(Module_provider &provider, unsigned n, uint64_t dest, uint64_t total) {
  for (unsigned left = n; left > 0;) {
    unsigned waiting_in_run = n;
    bool moved = false;
    for (unsigned i = 0; i < n && !moved; ++i) {
      unsigned pos = preferred[i];
      if (run[pos].moved)
        continue;
      if (safe_to_move(pos, n)) {
        provider.place_module(run[pos].index, run[pos].target);
        run[pos].moved = moved = true;
        --left;
      } else if (waiting_in_run == n &&
                 overlaps(run[pos].view.start, run[pos].view.stored_size(), dest, total)) {
        waiting_in_run = pos;
      }
    }
    if (!moved) {
      // Nothing is safe, so a waiting source lies in the run (outside it,
      // none is in any target's way).
      BOOT_ASSERT(waiting_in_run < n);
      shift_out_of_the_way(provider, waiting_in_run, dest, total, n);
    }
  }
}

}  // namespace

void arrange_modules(Module_provider &provider, uint64_t module_address) {
  unsigned n = provider.module_count();
  erase_module_regions();
  rt::printf("  Moving up to %d modules behind %lx\n", n, module_address);
  uint64_t total = run_size(provider, n);
  if (total == 0)
    return;  // no module to move (the block may hold only contributed ones)
  uint64_t dest = find_run(total, module_address);
  plan_run(provider, n, dest);
  move_modules(provider, n, dest, total);
}

void place_image_module(Module_provider &modules, unsigned index, uint64_t target) {
  Module_view v = modules.module_view(index, 1);
  if (v.compressed) {
    unpack_image_module(modules, index, target);
    reserve_module(target, v.size());
    return;
  }
  copy_module(index, target, module_record_view(index).start(), v.size());
  move_module_record(index, target);
}

void shift_image_module(Module_provider &modules, unsigned index, uint64_t target) {
  Module_view v = modules.module_view(index, 1);
  rt::printf("  moving module %02d { %lx-%lx } -> { %lx-%lx } [%ld] out of the way\n", index,
             v.start, v.end - 1, target, target + v.stored_size() - 1,
             static_cast<long>(v.stored_size()));
  rt::memmove(to_pointer<void>(platform_to_virt(target)),
              to_pointer<const void>(platform_to_virt(v.start)), v.stored_size());
  move_module_record(index, target);
}

void unpack_image_module(Module_provider &modules, unsigned index, uint64_t target) {
  Module_view v = modules.module_view(index, 1);
  uint64_t size = v.size();
  rt::printf("  unpacking module %02d { %lx-%lx } -> { %lx-%lx } [%ld] %s\n", index, v.start,
             v.end - 1, target, target + size - 1, static_cast<long>(size),
             compression_name(v.compression));
  check_target(target, size);
  uint8_t *to = to_pointer(platform_to_virt(target));
  // Callers keep the target clear of the stored bytes: the run's order of
  // moves, or free RAM found while the stored bytes are still reserved.
  Decompress_status status = decompress(
      v.compression, to_pointer<const void>(platform_to_virt(v.start)), v.stored_size(), to, size);
  if (status != Decompress_status::Ok)
    panic("Module %u '%s': compressed data is corrupt (%s)", index, v.name,
          decompress_status_text(status));
  finish_target(to, target, size);
  move_module_record(index, target);
  mark_module_unpacked(index);
}

void copy_module(unsigned index, uint64_t target, uint64_t source, uint64_t size) {
  if (source == target) {
    reserve_module(target, size);
    return;
  }
  uint8_t *to = to_pointer(platform_to_virt(target));
  const uint8_t *from = to_pointer<const uint8_t>(platform_to_virt(source));

  rt::printf("  moving module %02d { %lx-%lx } -> { %lx-%lx } [%ld]\n", index, source,
             source + size - 1, target, target + size - 1, static_cast<long>(size));

  check_target(target, size);
  rt::memmove(to, from, size);
  finish_target(to, target, size);
  reserve_module(target, size);
}
