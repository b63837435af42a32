#include "firmware_memory.h"

#include "ARCH-arm64/platform.h"
#include "elf_loader.h"
#include "hw/image.h"
#include "hw/machine.h"
#include "page.h"
#include "region.h"
#include "uefi/efi_support.h"

// The release step compares these names by address, so a region must carry this very array, not an
// equal string.
const char firmware_region_name[] = ".firmware";
const char stack_region_name[] = ".stack";

namespace {

// Where the firmware's map shows the stack as free memory (or there is no
// map), the stack taken is this much on either side of the stack pointer's
// page: the least stack a UEFI application is given, so the loader's
// deepest use below it and the firmware's frames above it lie within.
constexpr uint64_t stack_reach = 128 * 1024;

struct Range {
  uint64_t first, last;
};

// The loader's image as the firmware loaded it, module area included.
Range loader_image() {
  Region own = loader_region();
  uint64_t size = Image::image_size();
  // Without an image size, the loader's own region sets the end.
  uint64_t last = size ? platform_to_phys(Image::image_base() + size) - 1 : own.end();
  return {own.begin(), last > own.end() ? last : own.end()};
}

// The lowest region of regions_list that shares a byte with [first, last].
Region *lowest_overlap(uint64_t first, uint64_t last) {
  Region range(first, last);
  Region *lowest = nullptr;
  for (Region *r = regions_list.begin(); r != regions_list.end(); ++r)
    if (r->overlaps(range) && (!lowest || r->begin() < lowest->begin()))
      lowest = r;
  return lowest;
}

// Adds the parts of [first, last] that no listed region covers.
void add_uncovered(uint64_t first, uint64_t last, const char *name) {
  // Each round moves first past the lowest overlap. For 0x1000-0x8fff with 0x3000-0x3fff and
  // 0x6000-0x9fff listed, it adds 0x1000-0x2fff and 0x4000-0x5fff.
  for (;;) {
    Region *taken = lowest_overlap(first, last);
    if (!taken) {
      regions_list.add(Region(first, last, name, Region::Boot));
      return;
    }
    // Both bounds are copied before add changes the list that taken points into.
    uint64_t taken_first = taken->begin(), taken_last = taken->end();
    if (first < taken_first)
      regions_list.add(Region(first, taken_first - 1, name, Region::Boot));
    if (taken_last >= last)
      return;
    // Cannot wrap, since taken_last is below last here.
    first = taken_last + 1;
  }
}

// Reserves [first, last] where it lies in RAM and outside the loader's image.
void reserve(uint64_t first, uint64_t last, const char *name) {
  Range image = loader_image();
  for (Region *ram = ram_list.begin(); ram != ram_list.end(); ++ram) {
    uint64_t b = first > ram->begin() ? first : ram->begin();
    uint64_t e = last < ram->end() ? last : ram->end();
    if (b > e)
      continue;
    if (image.first > e || image.last < b) {
      add_uncovered(b, e, name);
      continue;
    }
    if (b < image.first)
      add_uncovered(b, image.first - 1, name);
    if (image.last < e)
      add_uncovered(image.last + 1, e, name);
  }
}

// Neighbouring ranges of the map (in either order) become one region.
struct Used_memory {
  bool pending = false;
  uint64_t first = 0, last = 0;

  void flush() {
    if (pending)
      reserve(first, last, firmware_region_name);
    pending = false;
  }
  static void visit(void *context, uint64_t first, uint64_t last) {
    Used_memory &u = *static_cast<Used_memory *>(context);
    // The ~0 test keeps last + 1 from wrapping to 0 and matching a range that starts there; the 0
    // test below does the same for first - 1.
    if (u.pending && u.last != ~0ULL && first == u.last + 1) {
      u.last = last;
      return;
    }
    if (u.pending && u.first != 0 && last == u.first - 1) {
      u.first = first;
      return;
    }
    u.flush();
    u.pending = true;
    u.first = first;
    u.last = last;
  }
};

// One pass over the map moves the cursor over every range that holds it (the
// map need not be sorted: passes repeat while the cursor moves) and notes the
// lowest range above the cursor, where a gap ends.
struct Coverage {
  uint64_t cursor, last;
  bool covered = false;
  bool any = false;  // the map shows memory at all
  uint64_t next_first = ~0ULL;

  static void visit(void *context, uint64_t first, uint64_t last) {
    Coverage &c = *static_cast<Coverage *>(context);
    c.any = true;
    if (c.covered)
      return;
    if (first <= c.cursor && c.cursor <= last) {
      if (last >= c.last)
        c.covered = true;
      else
        c.cursor = last + 1;
    } else if (first > c.cursor && first < c.next_first) {
      c.next_first = first;
    }
  }
};

// The used range of the firmware's map that holds the stack pointer.
struct Holder {
  uint64_t sp;
  bool found = false;
  uint64_t first = 0, last = 0;

  static void visit(void *context, uint64_t first, uint64_t last) {
    Holder &h = *static_cast<Holder *>(context);
    if (!h.found && first <= h.sp && h.sp <= last) {
      h.found = true;
      h.first = first;
      h.last = last;
    }
  }
};

}  // namespace

bool firmware_shows_memory(uint64_t first, uint64_t last, uint64_t *gap_first, uint64_t *gap_last) {
  Coverage c{first, last};
  for (;;) {
    uint64_t before = c.cursor;
    c.next_first = ~0ULL;
    if (!efi_support.for_each_memory_range(Coverage::visit, &c) || !c.any || c.covered)
      return true;
    if (c.cursor == before)
      break;
  }
  *gap_first = c.cursor;
  *gap_last = c.next_first <= last ? c.next_first - 1 : last;
  return false;
}

bool loader_stack_range(uint64_t *first, uint64_t *last) {
  uint64_t sp = Machine::stack_pointer();
  Region *ram = ram_list.find_containing(Region(sp, sp));
  if (!ram)
    return false;
  uint64_t b, e;
  Holder holder{sp};
  if (efi_support.for_each_used_range(Holder::visit, &holder) && holder.found) {
    b = holder.first;
    e = holder.last;
  } else {
    uint64_t page = Page::round_down(sp);
    b = page > stack_reach ? page - stack_reach : 0;
    e = page + Page::size + stack_reach - 1 < page ? ~0ULL : page + Page::size + stack_reach - 1;
  }
  *first = b > ram->begin() ? b : ram->begin();
  *last = e < ram->end() ? e : ram->end();
  return true;
}

void reserve_firmware_memory() {
  uint64_t first, last;
  // Reserved first, so a firmware range that overlaps the stack adds only its remainder.
  if (loader_stack_range(&first, &last))
    reserve(first, last, stack_region_name);
  Used_memory used;
  efi_support.for_each_used_range(Used_memory::visit, &used);
  // The last merged range is still pending when the walk ends and would be lost without this call.
  used.flush();
}

void release_firmware_memory() {
  for (Region *r = regions_list.begin(); r != regions_list.end();) {
    // r stays put after an erase, as the loop expects the next region to move into its slot.
    if (r->name == firmware_region_name || r->name == stack_region_name)
      regions_list.erase(r);
    else
      ++r;
  }
}
