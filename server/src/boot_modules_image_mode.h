// The module provider of a loader that carries its boot image in its own
// data (image mode): it reads the module information header and records that
// the image tool wrote behind the loader, and it is the second base of the
// platform classes.
#pragma once

#include <stdint.h>

#include "boot_image_format.h"
#include "boot_modules.h"

// The module information header inside the image; set once by
// init_modules_infos.
extern uint8_t *mod_header;
// Just past the NUL of the module information string that ends highest in
// memory; 0 before init_modules_infos.
extern uint64_t modinfo_end;

// Modules the loader has unpacked, by index: plain from then on, their
// record's size_uncompressed bytes at the record's start. Cleared by
// init_modules_infos.
extern bool module_unpacked[Boot_image::max_placed_modules];

// Shifts the image info block to the run-time image base and locates the
// module information header. Run once, before startup.
void init_modules_infos();
// The loader's own command line stored in the image (needs mod_header).
const char *loader_command_line();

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
  static uint64_t record_address(unsigned index) {
    return reinterpret_cast<uint64_t>(record(index));
  }
  static Boot_image::Record_view record_view(unsigned index);
};
