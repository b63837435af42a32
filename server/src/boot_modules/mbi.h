// The module information block handed to the root task: its binding layout,
// built by the provider's construct_mbi once the modules have their places.
#pragma once

#include <stdint.h>

#include "address.h"

struct q9util_q9mod_entry {
  uint64_t flags;  // Module_kind of a boot image module; 0 for a contributed one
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

// The command line of entry index (below mods_count), as the block holds it.
inline const char *mbi_entry_cmdline(const q9util_q9mod_info &info, unsigned index) {
  return to_pointer<const char>(
      to_pointer<const q9util_q9mod_entry>(info.mods_addr)[index].cmdline);
}

class Module_provider;
struct Contributed_module_list;

// The image-mode provider's block: the modules arranged behind
// module_address, then the block with the image's modules (kernel, root
// pager and root task first) followed by the contributed ones.
q9util_q9mod_info *build_module_information(Module_provider &modules, uint64_t module_address,
                                            const Contributed_module_list &list);
// Gives every ".Module" region sub-type 7 and merges neighbouring ones.
void mark_module_regions();
