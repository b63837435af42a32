// Read access to a flattened device tree placed in memory by an earlier boot
// stage: validation, node lookup, typed properties, the address/size cell
// rules, reg translation through the buses' ranges, and the jobs built on
// them (memory regions, the spin-table release address). Parsing is libfdt's.
#pragma once

#include <stddef.h>
#include <stdint.h>

class Dt {
public:
  // A property seen as an array of entries, each made of N groups of
  // big-endian 32-bit cells.
  template <unsigned N> struct Array_prop {
    const uint32_t *cells = nullptr;  // first cell of the property
    uint32_t length = 0;              // in cells
    uint32_t group_cells[N] = {};     // cell count of each group
    uint32_t entry_size = 0;          // sum of group_cells

    unsigned elements() const { return entry_size ? length / entry_size : 0; }
    // Cell group `cell` of entry `element`; both are checked.
    uint64_t get(unsigned element, unsigned cell) const;
  };

  // A node: the blob and a libfdt node offset. A negative offset is a libfdt
  // error code (no such node); 0 is the root.
  struct Node_ref {
    const void *blob;
    int offset;

    // The value when it holds a NUL within its length; null when absent or
    // (with a message) not a valid string.
    const char *string_prop(const char *name) const;
    // status absent, not a valid string, "ok" or "okay".
    bool enabled() const;
    // The string-list property holds str.
    bool list_has(const char *property, const char *str) const;
    // This node's #address-cells / #size-cells; false (with a message) when
    // either is above 2 or malformed.
    bool cell_sizes(unsigned *address_cells, unsigned *size_cells) const;
    // The property's first cell and its length in cells; null when absent,
    // count then holds libfdt's error code. count may be null.
    const uint32_t *cells_prop(const char *name, int *count) const;
    // The reg property as (address, size) entries by the parent's cell
    // sizes; false when absent or not a whole number of entries.
    bool reg_view(int parent, Array_prop<2> *view) const;
    // Entry index of view translated to a CPU physical address; false when
    // out of range or untranslatable (nothing stored then).
    bool reg_entry(int parent, const Array_prop<2> &view, unsigned index, uint64_t *address,
                   uint64_t *size) const;
    // "DT[<node>]: " and the message; no line feed is added.
    void report(const char *fmt, ...) const __attribute__((format(printf, 2, 3)));
  };

  // Adopts blob unless it is null; a blob failing the header check is
  // reported and leaves no tree.
  void attach(const void *blob);
  // Fatal without a tree.
  void need_tree() const;
  Node_ref find_path(const char *path) const;

  // RAM of the enabled memory nodes to ram_list; the /reserved-memory
  // children and the blob itself to regions_list.
  void add_memory_regions() const;
  // The blob itself to regions_list (".dtb"), as add_memory_regions does.
  void reserve_blob() const;
  // The spin-table release address common to the CPUs; no_release_addr for
  // none.
  static constexpr uint64_t no_release_addr = ~0ULL;
  uint64_t spin_release_addr() const;
  // The header's totalsize: the blob's length in bytes; 0 without a tree.
  uint32_t blob_size() const;

  // The big-endian cells combined into 64 bits; only the last two survive.
  static uint64_t cells_value(const uint32_t *cells, size_t count);
  // Translates [address, address + size) from the bus's address space up to
  // the root through the ranges on the way; true when that succeeded.
  static bool map_up(Node_ref bus, uint64_t *address, uint64_t *size);
  // "DT: " and the message.
  static void report(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

  // The blob; null without a (valid) tree.
  const void *fdt = nullptr;
};

extern template struct Dt::Array_prop<2>;
extern template struct Dt::Array_prop<3>;
