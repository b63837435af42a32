// The module provider of a loader that carries its boot image in its own
// data (image mode): it reads the module information header and records that
// the image tool wrote behind the loader, and it is the second base of the
// platform classes.
#pragma once

#include <stdint.h>

#include "address.h"
#include "boot_modules_image_format.h"
#include "boot_modules_provider.h"

// Modules the loader has unpacked, by index: plain from then on, their
// record's size_uncompressed bytes at the record's start. Cleared by
// init_modules_infos.
extern bool module_unpacked[Boot_image::max_placed_modules];

class Boot_modules_image_mode : public Module_provider {
public:
  void reserve_regions() override;
  Module_view module_view(unsigned index, int access) override;
  uint32_t module_count() override;
  q9util_q9mod_info *construct_mbi(uint64_t module_address,
                                   const Internal_module_list &list) override;
  void place_module(unsigned index, uint64_t target) override;
  long lookup_module(Module_kind kind, uint32_t node) override;
  void shift_module(unsigned index, uint64_t target) override;
  void unpack_module(unsigned index, uint64_t target) override;

  // Address of record index (header order); the index is not checked.
  static uint8_t *record(unsigned index);
  static uint64_t record_address(unsigned index) { return to_address(record(index)); }
  static Boot_image::Record_view record_view(unsigned index);
};
