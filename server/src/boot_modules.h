// The module provider: how every other part of the loader reaches the boot
// modules stored in the loader image (count, places, names, attributes, which
// module serves which node), places them, and builds the module information
// block for the root task.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "boot_image_format.h"  // Module_kind

struct Module_view {
  uint64_t start;              // first data byte
  uint64_t end;                // just past the last data byte
  const char *name;            // NUL-terminated
  const uint8_t *attributes;   // first attribute record (after "ATTR"), or null
  // Stored compressed: [start, end) holds the stored bytes, which unpack to
  // unpacked_size bytes. A module the loader has unpacked is plain again.
  bool compressed = false;
  Compression compression = Compression::Zstd;
  uint64_t unpacked_size = 0;

  uint64_t stored_size() const { return end - start; }
  // The bytes the kernel sees: what placement reserves for the module.
  uint64_t size() const { return compressed ? unpacked_size : end - start; }
};

// Module information block handed to the root task (binding layout).
struct q9util_q9mod_entry {
  uint64_t flags;    // Module_kind of a boot image module; 0 for a contributed one
  uint64_t start;
  uint64_t end;      // just past the last byte
  uint64_t cmdline;  // address of the NUL-terminated command line in the block
};
static_assert(sizeof(q9util_q9mod_entry) == 32, "module entry layout");

struct q9util_q9mod_info {
  uint64_t flags;
  uint64_t reserved0;
  uint64_t mods_addr;
  uint32_t mods_count;
  uint32_t reserved1;
  uint64_t vbe_ctrl_addr;
  uint64_t vbe_mode_addr;
};
static_assert(sizeof(q9util_q9mod_info) == 48, "module information header layout");

// A module the platform contributes (such as the device tree blob).
struct Internal_module {
  virtual void fill_entry(q9util_q9mod_entry *entry) = 0;
  Internal_module *next = nullptr;
  const char *cmdline = nullptr;
};

struct Internal_module_list {
  Internal_module *head = nullptr;
  uint32_t count = 0;
  void push_front(Internal_module *m) {
    m->next = head;
    head = m;
    ++count;
  }
};

class Module_provider {
public:
  // Virtual slots in this order.
  virtual ~Module_provider() {}
  virtual void reserve_regions() = 0;
  // access: 1 when the caller will read or move the data, 0 when it only
  // compares addresses. The index must be below module_count().
  virtual Module_view module_view(unsigned index, int access) = 0;
  virtual uint32_t module_count() = 0;
  virtual q9util_q9mod_info *construct_mbi(uint64_t module_address,
                                           const Internal_module_list &list) = 0;
  // Moves the module to its final place and reserves it there; a
  // compressed one is unpacked there, which its stored bytes must not overlap.
  virtual void place_module(unsigned index, uint64_t target) = 0;
  // Index of the first module of that kind serving that node, or -1.
  virtual long lookup_module(Module_kind kind, uint32_t node) = 0;
  // Copies the module's stored bytes, as they are, to target (out of the
  // way of the module run) without reserving anything; the module is then
  // found there.
  virtual void shift_module(unsigned index, uint64_t target) = 0;
  // Unpacks a compressed module to target, where it is plain from then on
  // (the kernel, root pager and root task before their headers are read);
  // the caller reserves the range.
  virtual void unpack_module(unsigned index, uint64_t target) = 0;
};

// Looks up key (exact bytes, key_len long) in the attribute records starting
// at attributes (just after "ATTR"). On success stores the value's address
// and length and returns true.
bool find_attribute(const uint8_t *attributes, const char *key, size_t key_len,
                    const uint8_t **value, uint64_t *value_len);

// The lowest free RAM address (inside one ram_list region, overlapping no
// regions_list region) for size bytes, at or above min_addr (but at least 8),
// aligned to 2^align_log2; 0 when there is none.
uint64_t find_free_ram(uint64_t size, uint64_t min_addr, uint64_t max_addr, unsigned align_log2);
