/*
 * Packs the boot modules into one run of whole pages in free RAM, searched for from a requested
 * address upwards. arrange_modules drops the old module regions, sizes the run, sorts the modules
 * by start address and has the provider place each one. In image mode that goes through
 * copy_module, which checks the target against ram_list and regions_list, copies the data and
 * registers the region anew, so both lists must be filled beforehand.
 */
#include "module_placement.h"

#include "ARCH-arm64/platform.h"
#include "boot_image_format.h"
#include "boot_modules_image_mode.h"
#include "page.h"
#include "panic.h"
#include "region.h"
#include "rt/string.h"
#include "uefi/output.h"
#include "written_ranges.h"

using Boot_image::page_round_up;

Module_sort_order module_sort_order;

namespace {

uint64_t to_virt(uint64_t addr) {
  return current_platform ? current_platform->to_virt(addr) : addr;
}

void erase_module_regions() {
  // erase closes the gap by shifting the later regions down, so r already points at the next one
  // and must not advance.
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

}  // namespace

// Only a larger start ends the search, so modules with equal starts keep their order: starts
// 0x5000, 0x3000, 0x5000 give the indices 1, 0, 2.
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

void arrange_modules(Module_provider &provider, uint64_t module_address) {
  unsigned n = provider.module_count();
  // The old regions go first, or copy_module would report an overlap with a module's own former
  // place.
  erase_module_regions();
  rt::printf("  Moving up to %d modules behind %lx\n", n, module_address);

  uint64_t total = 0;
  for (unsigned i = 0; i < n; ++i) {
    Module_view v = provider.module_view(i, 1);
    total += page_round_up(v.end - v.start);
  }
  if (total == 0)
    return;  // no module to move (the block may hold only contributed ones)
  uint64_t dest = find_free_ram(total, module_address, ~0ull, Page::size_log2);
  if (!dest) {
    rt::printf("fatal: could not find free RAM region for modules\n"
               "       need %lx bytes above %lx\n",
               total, module_address);
    ram_list.dump();
    regions_list.dump();
    rt::exit(5);
  }

  // The order is global, so a repeated call must start it empty.
  module_sort_order.count = 0;
  for (unsigned i = 0; i < n; ++i)
    sort_insert(i, provider);

  auto rounded_size = [&](unsigned pos) {
    Module_view v = provider.module_view(module_sort_order.index[pos], 1);
    return page_round_up(v.end - v.start);
  };
  // K: the first sorted position whose target lies below its module; the
  // ones before it move up (highest first), the rest down (lowest first),
  // so no move overwrites a module that has not moved yet.
  unsigned k = 0;
  uint64_t target_k = dest;
  for (; k < n; ++k) {
    if (target_k < provider.module_view(module_sort_order.index[k], 0).start)
      break;
    target_k += rounded_size(k);
  }
  uint64_t target = target_k;
  // Two modules of 0x2000 bytes at 0x1000 and 0x3000 with dest 0x2000 give k = 2: the second moves
  // to 0x4000 first, then the first to 0x2000, over the second's old pages.
  for (unsigned pos = k; pos-- > 0;) {
    target -= rounded_size(pos);
    provider.place_module(module_sort_order.index[pos], target);
  }
  target = target_k;
  for (unsigned pos = k; pos < n; ++pos) {
    uint64_t next = target + rounded_size(pos);
    provider.place_module(module_sort_order.index[pos], target);
    target = next;
  }
}

void Boot_modules_image_mode::place_module(unsigned index, uint64_t target) {
  Boot_image::Record_view r = record_view(index);
  copy_module(index, target, r.start(), r.size());
  Boot_image::put_le64(record(index) + Boot_image::Modinfo_record::start_offset,
                       r.start_offset_for(target));
}

void copy_module(unsigned index, uint64_t target, uint64_t source, uint64_t size) {
  if (source == target) {
    reserve_module(target, size);
    return;
  }
  uint8_t *to = reinterpret_cast<uint8_t *>(to_virt(target));
  const uint8_t *from = reinterpret_cast<const uint8_t *>(to_virt(source));

  rt::printf("  moving module %02d { %lx-%lx } -> { %lx-%lx } [%ld]\n", index, source,
             source + size - 1, target, target + size - 1, static_cast<long>(size));

  Region range = Region::start_size(target, size);
  if (!ram_list.find_containing(range))
    panic("Panic: Would move outside of RAM");
  if (Region *r = regions_list.find_overlap(range)) {
    rt::printf("ERROR: module target [%p-%p) overlaps\n", reinterpret_cast<void *>(target),
               reinterpret_cast<void *>(target + size - 1));
    print_region(*r);
    regions_list.dump();
    panic("cannot move module");
  }

  // A short move can make source and target overlap, hence memmove.
  rt::memmove(to, from, size);
  // The rest of the last page is cleared: 0x1800 bytes at 0x1100000 leave 0x800 to zero, up to
  // 0x1102000.
  rt::memset(to + size, 0, page_round_up(target + size) - (target + size));
  written_for_kernel.note(reinterpret_cast<uintptr_t>(to), page_round_up(target + size) - target);
  // Registered only after the overlap check, which would otherwise hit this very region; modules
  // placed later are checked against it.
  reserve_module(target, size);
}
