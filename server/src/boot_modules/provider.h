// The module provider: how every other part of the loader reaches the boot
// modules (count, places, names, attributes, which module serves which
// node), has them placed, and has the module information block built.
#pragma once

#include <stdint.h>

#include "boot_modules/image_format.h"  // Module_kind
#include "decompress.h"                 // Compression

struct Contributed_module_list;
struct q9util_q9mod_info;

struct Module_view {
  uint64_t start;             // first data byte
  uint64_t end;               // just past the last data byte
  const char *name;           // NUL-terminated
  const uint8_t *attributes;  // first attribute record (after "ATTR"), or null
  // Stored compressed: [start, end) holds the stored bytes, which unpack to
  // unpacked_size bytes. A module the loader has unpacked is plain again.
  bool compressed = false;
  Compression compression = Compression::Zstd;
  uint64_t unpacked_size = 0;

  uint64_t stored_size() const { return end - start; }
  // The bytes the kernel sees: what placement reserves for the module.
  uint64_t size() const { return compressed ? unpacked_size : end - start; }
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
                                           const Contributed_module_list &list) = 0;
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
