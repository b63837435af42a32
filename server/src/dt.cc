/*
 * Reads a flattened device tree through libfdt and turns its memory description into entries of
 * ram_list and regions_list. A blob has to pass attach first; without an accepted one fdt is null
 * and path lookups give a negative offset, which callers test before using the node. To read a reg
 * property, reg_view splits it by the cell widths of the parent node, then reg_entry picks one
 * entry and has map_up translate it through the ranges of the buses above. The spin-table lookup
 * shares the node helpers but takes its address untranslated.
 */
#include "dt.h"

#include <libfdt.h>
#include <stdarg.h>

#include "address.h"
#include "boot_assert.h"
#include "panic.h"
#include "region.h"
#include "rt/string.h"
#include "uefi/output.h"

namespace {

constexpr uint64_t no_address = ~0ULL;

// The function text the get assertions report for each instance.
template <unsigned N> struct Get_function;
// Only 2 and 3 have a text, so get cannot be instantiated for another N without adding one here.
template <> struct Get_function<2> {
  static constexpr const char *text =
      "T Dt::Array_prop<N>::get(unsigned int, unsigned int) const "
      "[with T = long long unsigned int; unsigned int N = 2]";
};
template <> struct Get_function<3> {
  static constexpr const char *text =
      "T Dt::Array_prop<N>::get(unsigned int, unsigned int) const "
      "[with T = long long unsigned int; unsigned int N = 3]";
};

// A Region needs a size above 0 and a last byte inside the address space;
// a reg entry that cannot give one is skipped with a note.
bool forms_region(const Dt::Node_ref &node, unsigned index, uint64_t address, uint64_t size) {
  if (size == 0) {
    node.report("Skipping reg entry %u at 0x%llx: size 0.\n", index,
                static_cast<unsigned long long>(address));
    return false;
  }
  // Compares distances, so nothing wraps: at address 0xfffffffffffff000 a size of 0x1000 gives
  // 0xfff against 0xfff and passes, while 0x1001 is refused.
  if (size - 1 > no_address - address) {
    node.report(
        "Skipping reg entry %u at 0x%llx: size 0x%llx passes the end of the address "
        "space.\n",
        index, static_cast<unsigned long long>(address), static_cast<unsigned long long>(size));
    return false;
  }
  return true;
}

// libfdt takes a property's length as a signed int: one of 2^31 or more
// (as a huge length that wraps the offset) is handed out as a negative
// length with a valid pointer, or makes fdt_next_tag step onto the same tag
// again, so that every walk across it never ends. The header check sees
// neither. Walks every tag once: true when each step moves on and no
// property length is negative.
bool tags_sound(const void *fdt) {
  int offset = 0;
  for (;;) {
    int next;
    uint32_t tag = fdt_next_tag(fdt, offset, &next);
    if (tag == FDT_END || next < 0)
      return true;  // the end, or an error that stops libfdt's walks too
    if (next <= offset)
      return false;
    if (tag == FDT_PROP) {
      // In the structure block the length word follows the 4-byte tag, hence the offset of 4.
      const void *length = fdt_offset_ptr(fdt, offset + 4, 4);
      if (length && static_cast<int32_t>(fdt32_ld(static_cast<const fdt32_t *>(length))) < 0)
        return false;
    }
    offset = next;
  }
}

// The list also holds what the same walk has added so far, so a range that the tree gives twice is
// entered once.
bool ram_known(const Region &r) {
  for (const Region &known : ram_list)
    if (known.type == r.type && known.overlaps(r))
      return true;
  return false;
}

}  // namespace

// An entry is a run of groups, so a value starts after the widths of the groups before it. With
// widths 2 and 1, element 1, cell 1 starts at 3 + 2 = 5 and is one cell long.
template <unsigned N> uint64_t Dt::Array_prop<N>::get(unsigned element, unsigned cell) const {
  BOOT_ASSERT_AT(cell < N, 68, Get_function<N>::text);
  BOOT_ASSERT_AT(element < elements(), 69, Get_function<N>::text);
  unsigned index = element * entry_size;
  for (unsigned g = 0; g < cell; ++g)
    index += group_cells[g];
  return cells_value(cells + index, group_cells[cell]);
}

// The body of get is in this file, so other files can link only against the group counts
// instantiated here.
template struct Dt::Array_prop<2>;
template struct Dt::Array_prop<3>;

// A null blob changes nothing: a tree attached earlier stays in use.
void Dt::attach(const void *blob) {
  if (!blob)
    return;
  fdt = blob;
  int err = fdt_check_header(fdt);
  // The tag walk relies on offsets from the header, so it runs only after the header check has
  // passed.
  if (!err && !tags_sound(fdt))
    err = -FDT_ERR_BADSTRUCTURE;
  if (err) {
    // Back at null, a refused blob looks to the other methods like no tree at all.
    fdt = nullptr;
    report("FDT sanity check failed: %s (%d)\n", fdt_strerror(err), err);
  }
}

void Dt::need_tree() const {
  if (!fdt)
    panic("This platform needs a device tree, please provide one.");
}

Dt::Node_ref Dt::find_path(const char *path) const {
  if (!fdt)
    return Node_ref{nullptr, -FDT_ERR_NOTFOUND};
  return Node_ref{fdt, fdt_path_offset(fdt, path)};
}

// Null stands for a missing property as well as for a malformed one. The NUL must lie within the
// property's length, or string functions would read on into the data behind it.
const char *Dt::Node_ref::string_prop(const char *name) const {
  int len;
  const char *value = static_cast<const char *>(fdt_getprop(blob, offset, name, &len));
  if (!value)
    return nullptr;
  if (len <= 0 || !rt::memchr(value, 0, static_cast<size_t>(len))) {
    report("Property '%s' does not hold a valid string.", name);
    return nullptr;
  }
  return value;
}

// A missing status means enabled, as the devicetree specification has it; a malformed one counts
// the same, after string_prop has reported it.
bool Dt::Node_ref::enabled() const {
  const char *status = string_prop("status");
  return !status || !rt::strcmp(status, "ok") || !rt::strcmp(status, "okay");
}

bool Dt::Node_ref::list_has(const char *property, const char *str) const {
  return fdt_stringlist_search(blob, offset, property, str) >= 0;
}

// The widths apply to the children of this node, not to its own reg. More than 2 cells would not
// fit the 64-bit values used here; 0 is allowed. The outputs are written only on success.
bool Dt::Node_ref::cell_sizes(unsigned *address_cells, unsigned *size_cells) const {
  int ac = fdt_address_cells(blob, offset);
  int sc = fdt_size_cells(blob, offset);
  // Compared unsigned, so libfdt's negative error codes fail too.
  if (static_cast<unsigned>(ac) > 2 || static_cast<unsigned>(sc) > 2) {
    report("Unsupported value for address/size cells: %d/%d\n", ac, sc);
    return false;
  }
  *address_cells = static_cast<unsigned>(ac);
  *size_cells = static_cast<unsigned>(sc);
  return true;
}

// On success count is in cells, not bytes, and a partial cell at the end is dropped (10 bytes give
// 2); without the property it is libfdt's negative error code. The cells are still big-endian and
// need cells_value.
const uint32_t *Dt::Node_ref::cells_prop(const char *name, int *count) const {
  int len;
  const void *value = fdt_getprop(blob, offset, name, &len);
  if (count)
    *count = value ? len / 4 : len;
  return static_cast<const uint32_t *>(value);
}

bool Dt::Node_ref::reg_view(int parent, Array_prop<2> *view) const {
  if (parent < 0)
    return false;
  unsigned ac, sc;
  if (!Node_ref{blob, parent}.cell_sizes(&ac, &sc))
    return false;
  int count;
  const uint32_t *reg = cells_prop("reg", &count);
  view->cells = reg;
  view->length = reg ? static_cast<uint32_t>(count) : 0;
  view->group_cells[0] = ac;
  view->group_cells[1] = sc;
  view->entry_size = ac + sc;
  if (!reg)
    return false;
  // Only whole entries are accepted: with 2 address cells and 1 size cell, 6 cells pass and 7 do
  // not. An entry width of 0 is tested first because it cannot be a divisor.
  return view->entry_size ? view->length % view->entry_size == 0 : view->length == 0;
}

bool Dt::Node_ref::reg_entry(int parent, const Array_prop<2> &view, unsigned index,
                             uint64_t *address, uint64_t *size) const {
  // Checked here because get treats an index out of range as a failed assertion.
  if (index >= view.elements())
    return false;
  // Translation works on copies, so the caller's variables stay unchanged when it fails halfway
  // up. Either output pointer may be null.
  uint64_t a = view.get(index, 0);
  uint64_t s = view.get(index, 1);
  if (!map_up(Node_ref{blob, parent}, &a, &s))
    return false;
  if (address)
    *address = a;
  if (size)
    *size = s;
  return true;
}

void Dt::Node_ref::report(const char *fmt, ...) const {
  // The root's stored name is empty, so it is printed as a slash. A negative offset yields no name
  // and is shown as a number.
  if (offset == 0) {
    rt::printf("DT[%s]: ", "/");
  } else {
    const char *name = blob ? fdt_get_name(blob, offset, nullptr) : nullptr;
    if (name)
      rt::printf("DT[%s]: ", name);
    else
      rt::printf("DT[@%d]: ", offset);
  }
  va_list args;
  va_start(args, fmt);
  rt::vprintf(fmt, args);
  va_end(args);
}

// The most significant cell comes first: the cells 1 and 0x80000000 give 0x180000000. No cells
// give 0; with more than two, the upper ones are shifted out and the last two remain, with a
// message.
uint64_t Dt::cells_value(const uint32_t *cells, size_t count) {
  uint64_t value = 0;
  for (size_t i = 0; i < count; ++i)
    value = value << 32 | fdt32_ld(reinterpret_cast<const fdt32_t *>(cells + i));
  if (count * 4 > sizeof(value))
    report("Cell size %zu larger than provided storage type %zu!\n", count * 4, sizeof(value));
  return value;
}

// Translates a range from the address space of the bus's children towards the root, one level per
// call. False means that the CPU cannot be shown to reach it; the address may by then be partly
// translated.
bool Dt::map_up(Node_ref bus, uint64_t *address, uint64_t *size) {
  if (bus.offset == 0)
    return true;  // a CPU physical address
  unsigned child_ac, child_sc, parent_ac, parent_sc;
  if (!bus.cell_sizes(&child_ac, &child_sc))
    return false;
  Node_ref parent{bus.blob, fdt_parent_offset(bus.blob, bus.offset)};
  if (parent.offset < 0 || !parent.cell_sizes(&parent_ac, &parent_sc))
    return false;
  int count;
  const uint32_t *cells = bus.cells_prop("ranges", &count);
  // A bus without a ranges property has no mapping to its parent, unlike one whose ranges is
  // empty.
  if (!cells)
    return false;

  // Each ranges entry holds child address, parent address and length; the length is as wide as the
  // child bus's size cells.
  Array_prop<3> ranges;
  ranges.cells = cells;
  ranges.length = static_cast<uint32_t>(count);
  ranges.group_cells[0] = child_ac;
  ranges.group_cells[1] = parent_ac;
  ranges.group_cells[2] = child_sc;
  ranges.entry_size = child_ac + parent_ac + child_sc;
  if (ranges.entry_size ? ranges.length % ranges.entry_size : ranges.length) {
    bus.report("Unexpected ranges property size.\n");
    return false;
  }
  if (ranges.length < ranges.entry_size)
    return true;  // empty ranges: identity mapping, translation ends here

  for (unsigned i = 0; i < ranges.elements(); ++i) {
    uint64_t child_base = ranges.get(i, 0);
    uint64_t parent_base = ranges.get(i, 1);
    uint64_t length = ranges.get(i, 2);
    // Inside when child_base <= address and address + size <= child_base +
    // length, compared without wrapping around.
    if (child_base > *address)
      continue;
    // For a window from 0x1000 to 0x40000000 of length 0x2000, address 0x1800 has offset 0x800 and
    // becomes 0x40000800, provided the size is at most 0x1800.
    uint64_t offset = *address - child_base;
    if (offset > length || *size > length - offset)
      continue;
    *address = parent_base + offset;
    // The first window that holds the whole range decides. The address now belongs to the parent's
    // space, so the parent is the next bus; the size stays the same.
    return map_up(parent, address, size);
  }
  return false;
}

void Dt::report(const char *fmt, ...) {
  rt::printf("DT: ");
  va_list args;
  va_start(args, fmt);
  rt::vprintf(fmt, args);
  va_end(args);
}

void Dt::add_memory_regions() const {
  if (!fdt)
    return;

  // An array and not a pointer, so that sizeof counts the NUL: libfdt compares the whole property
  // value, terminator included.
  static const char memory_type[] = "memory";
  for (int node =
           fdt_node_offset_by_prop_value(fdt, -1, "device_type", memory_type, sizeof(memory_type));
       node >= 0; node = fdt_node_offset_by_prop_value(fdt, node, "device_type", memory_type,
                                                       sizeof(memory_type))) {
    Node_ref mem{fdt, node};
    if (!mem.enabled())
      continue;
    int parent = fdt_parent_offset(fdt, node);
    Array_prop<2> reg;
    if (!mem.reg_view(parent, &reg))
      continue;
    for (unsigned i = 0; i < reg.elements(); ++i) {
      uint64_t start, size;
      // A bad entry is skipped alone; the node's other entries are still added.
      if (!mem.reg_entry(parent, reg, i, &start, &size) || !forms_region(mem, i, start, size))
        continue;
      Region r = Region::start_size(start, size, ".ram", Region::Ram);
      if (!ram_known(r))
        ram_list.add(r);
    }
  }

  Node_ref reserved = find_path("/reserved-memory");
  if (reserved.offset >= 0) {
    for (int child = fdt_first_subnode(fdt, reserved.offset); child >= 0;
         child = fdt_next_subnode(fdt, child)) {
      Node_ref res{fdt, child};
      if (!res.enabled())
        continue;
      const char *name = fdt_get_name(fdt, child, nullptr);
      if (!name)
        name = ".reserved";
      // Without reg the reservation is placed dynamically: nothing to add.
      Array_prop<2> reg;
      // The cell widths come from /reserved-memory itself, the parent of these nodes.
      if (!res.reg_view(reserved.offset, &reg))
        continue;
      for (unsigned i = 0; i < reg.elements(); ++i) {
        uint64_t start, size;
        if (res.reg_entry(reserved.offset, reg, i, &start, &size) &&
            forms_region(res, i, start, size))
          regions_list.add(Region::start_size(start, size, name, Region::Arch));
      }
    }
  }

  reserve_blob();
}

// Needs an attached tree: without one the size would be 0, which a Region cannot have.
void Dt::reserve_blob() const {
  regions_list.add(Region::start_size(to_address(fdt), blob_size(), ".dtb", Region::Root));
}

uint32_t Dt::blob_size() const { return fdt ? fdt_totalsize(fdt) : 0; }

// Gives the one release address shared by the CPUs. The first found is kept: with 0xd8 on one CPU
// and 0xe0 on the next, the second is reported and 0xd8 returned. Without a tree or a spin-table
// CPU the result is no_release_addr.
uint64_t Dt::spin_release_addr() const {
  Node_ref cpus = find_path("/cpus");
  if (cpus.offset < 0)
    return no_release_addr;

  uint64_t result = no_release_addr;
  for (int child = fdt_first_subnode(fdt, cpus.offset); child >= 0;
       child = fdt_next_subnode(fdt, child)) {
    Node_ref cpu{fdt, child};
    const char *type = cpu.string_prop("device_type");
    if (!type || rt::strcmp(type, "cpu"))
      continue;
    // The first CPU without spin-table ends the walk; an address found before it is still
    // returned.
    if (!cpu.list_has("enable-method", "spin-table"))
      break;
    int count;
    const uint32_t *cells = cpu.cells_prop("cpu-release-addr", &count);
    if (cells && result == no_release_addr) {
      result = cells_value(cells, static_cast<size_t>(count));
    } else if (result != no_release_addr &&
               (!cells || cells_value(cells, static_cast<size_t>(count)) != result)) {
      cpu.report(
          "Sorry: Target uses core-specific CPU release addresses, but only one "
          "currently supported.\n");
    }
  }
  return result;
}
