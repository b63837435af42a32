#include "elf_loader.h"

#include "ARCH-arm64/platform.h"
#include "address.h"
#include "boot_modules/attributes.h"
#include "boot_modules/free_ram.h"
#include "boot_modules/image_format.h"
#include "hw/image.h"
#include "kip.h"
#include "page.h"
#include "panic.h"
#include "rt/string.h"
#include "uefi/output.h"
#include "written_ranges.h"

namespace {

constexpr uint64_t kernel_align = 0x200000;
constexpr uint8_t root_sub_type = 7;
const char unknown_name[] = ".[Unknown]";

const char *region_name(const Module_view &m) { return m.name ? m.name : unknown_name; }

// v must not be 0, for which the builtin is undefined; the caller's alignment is at least 1.
// 0x200000 gives 21.
unsigned log2_floor(uint64_t v) { return 63 - __builtin_clzll(v); }

struct Scan_state {
  uint64_t lowest = ~0ULL;
  uint64_t highest = 0;
  uint64_t max_align = 1;
  bool has_dynamic = false;
  bool relocate = false;
};

// Gathers the inclusive span and the largest alignment of the load segments. One segment that does
// not fit wholly in a RAM region, or that meets a conflict, marks the whole image for moving.
int scan_segment(void *context, const Segment &s) {
  Scan_state &st = *static_cast<Scan_state *>(context);
  if (s.memsz == 0)
    return 0;
  if (s.kind == Segment_kind::Dynamic)
    st.has_dynamic = true;
  if (s.kind != Segment_kind::Load)
    return 0;
  if (s.paddr < st.lowest)
    st.lowest = s.paddr;
  if (s.paddr + s.memsz - 1 > st.highest)
    st.highest = s.paddr + s.memsz - 1;
  if (s.align > st.max_align)
    st.max_align = s.align;
  Region r(s.paddr, s.paddr + s.memsz - 1);
  if (!ram_list.find_containing(r) || find_conflict(r))
    st.relocate = true;
  return 0;
}

// A segment's target must be RAM: stops the boot, naming it, before
// anything reads or writes there.
void require_in_ram(uint64_t target, uint64_t memsz) {
  if (ram_list.find_containing(Region(target, target + memsz - 1)))
    return;
  rt::printf("To be loaded binary region is out of memory region.\n");
  rt::printf(" Binary region: %lx - %lx\n", target, target + memsz);
  dump_ram(false);
  panic("Binary outside memory");
}

struct Reserve_context {
  const Module_view *module;
  Region::Type type;
  uint64_t load_offset;
};

int reserve_segment(void *context, const Segment &s) {
  Reserve_context &c = *static_cast<Reserve_context *>(context);
  if (s.kind != Segment_kind::Load || s.memsz == 0)
    return 0;
  require_in_ram(s.paddr + c.load_offset, s.memsz);
  Region r = Region::start_size(s.paddr + c.load_offset, s.memsz, region_name(*c.module), c.type,
                                c.type == Region::Root ? root_sub_type : 0, c.type != Region::Kern);
  if (Region *conflict = find_conflict(r))
    regions_list.report_overlap(r, *conflict);
  regions_list.add(r, true);
  return 0;
}

struct Load_context {
  const Module_view *module;
  uint64_t load_offset;
};

int copy_segment(void *context, const Segment &s) {
  Load_context &c = *static_cast<Load_context *>(context);
  if (s.kind != Segment_kind::Load || s.memsz == 0)
    return 0;
  uint64_t target = s.paddr + c.load_offset;
  require_in_ram(target, s.memsz);
  uint8_t *dst = to_pointer(target);
  // The runtime copy moves 16-byte chunks at any alignment of either side.
  rt::memcpy(dst, to_pointer<const uint8_t>(c.module->start + s.offset), s.filesz);
  if (s.filesz < s.memsz)
    rt::memset(dst + s.filesz, 0, s.memsz - s.filesz);
  written_for_kernel.note(target, s.memsz);
  Region *r = regions_list.find_overlap(Region(target, target));
  if (!r) {
    rt::printf("could not find %lx\n", target);
    regions_list.dump();
    panic("Oops: region for module not found\n");
  }
  r->name = region_name(*c.module);
  return 0;
}

}  // namespace

void reserve_binary(const Module_view &module, Region::Type type, uint64_t *load_offset,
                    uint64_t min_align) {
  Scan_state st;
  const uint8_t *value;
  uint64_t value_len;
  // A non-empty attribute asks for relocation even when the linked place is free; its content is
  // not looked at here.
  if (module.attributes &&
      find_attribute(module.attributes, Boot_image::reloc_key, sizeof(Boot_image::reloc_key) - 1,
                     &value, &value_len) &&
      value_len > 0)
    st.relocate = true;

  rt::printf("  Scanning %s\n", module.name);
  const char *error;
  if (for_each_segment(module, scan_segment, &st, &error))
    panic("\nCould not gather load section infos (%s)", error);

  uint64_t offset = 0;
  // Moving needs a dynamic segment; without one the image stays at its linked address. With no
  // load segments lowest stays above highest, which also rules out a move.
  if (st.relocate && st.has_dynamic && st.lowest < st.highest) {
    uint64_t align = st.max_align < min_align ? kernel_align : st.max_align;
    unsigned align_log2 = log2_floor(align);
    // Rounding the base down keeps each segment's position relative to the alignment. With lowest
    // 0x40080000 and alignment 0x200000 the base is 0x40000000; if 0x48000000 is found, the offset
    // is 0x8000000 and the segment lands at 0x48080000.
    uint64_t base = st.lowest & ~((1ULL << align_log2) - 1);
    uint64_t found = find_free_ram(st.highest + 1 - base, 0, ~0ULL, align_log2);
    if (!found)
      panic("Not enough free memory to load binary");
    // Wraps when the free block lies below the base: 0x40000000 - 0x80000000 gives
    // 0xffffffffc0000000, which load_binary prints as -0x40000000.
    offset = found - base;
  }
  *load_offset = offset;

  Reserve_context rc{&module, type, offset};
  if (for_each_segment(module, reserve_segment, &rc, &error))
    panic("\n\nThis is an invalid binary, fix it (%s).", error);
}

uint64_t load_binary(const Module_view &module, const char *label, uint64_t load_offset) {
  rt::printf("  Loading ");
  print_display_name(module.name, label);
  if (load_offset) {
    if (load_offset < 0x7FFFFFFFFFFFFFFFULL)
      rt::printf(" (offset %c0x%lx)", '+', load_offset);
    else
      rt::printf(" (offset %c0x%lx)", '-', -load_offset);
  }
  rt::printf("\n");

  Load_context lc{&module, load_offset};
  const char *error;
  uint64_t entry = 0;
  if (for_each_segment(module, copy_segment, &lc, &error, &entry))
    panic("Can't load module (%s)\n", error);

  // The file bytes are released only after all segments are copied from them. The cut first
  // extends to the page end, and falls back to the exact end when subtract returns false.
  uint64_t rounded_end = Page::round_up(module.end);
  if (!regions_list.subtract(Region(module.start, rounded_end - 1)))
    regions_list.subtract(Region(module.start, module.end - 1));
  return entry + load_offset;
}

Region loader_region() {
  uint64_t first = platform_to_phys(Image::image_base());
  uint64_t end =
      platform_to_phys(Le::load(Image::image_info_block(), Boot_image::Image_info::loader_end));
  // loader_end is the address just past the loader; regions end inclusively.
  return Region(first, end - 1, ".bootstrap", Region::Boot, 0);
}
