// The module provider of a loader that carries its boot image in its own
// data (image mode): it reads the module information header and records that
// the image tool wrote behind the loader, and it is the second base of the
// platform classes.
#pragma once

#include <stdint.h>

#include "boot_modules/provider.h"

class Boot_modules_image_mode : public Module_provider {
public:
  void reserve_regions() override;
  Module_view module_view(unsigned index, int access) override;
  uint32_t module_count() override;
  q9util_q9mod_info *construct_mbi(uint64_t module_address,
                                   const Contributed_module_list &list) override;
  void place_module(unsigned index, uint64_t target) override;
  long lookup_module(Module_kind kind, uint32_t node) override;
  void shift_module(unsigned index, uint64_t target) override;
  void unpack_module(unsigned index, uint64_t target) override;
};
