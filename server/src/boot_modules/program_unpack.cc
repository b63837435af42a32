/*
 * Makes a compressed module readable ahead of placement by finding free pages, unpacking into them
 * and reserving the result; a plain module is returned untouched.
 */
#include "boot_modules/program_unpack.h"

#include "boot_modules/free_ram.h"
#include "page.h"
#include "panic.h"
#include "region.h"

Module_view unpacked_program(Module_provider &modules, long index, uint64_t module_address) {
  unsigned i = static_cast<unsigned>(index);
  Module_view v = modules.module_view(i, 1);
  if (!v.compressed)
    return v;
  uint64_t pages = Page::round_up(v.size());
  uint64_t at = find_free_ram(pages, module_address, ~0ull, Page::size_log2);
  if (!at)
    at = find_free_ram(pages, 0, ~0ull, Page::size_log2);
  if (!at)
    panic("Not enough free memory to unpack module %u '%s': need %lx bytes", i, v.name, pages);
  modules.unpack_module(i, at);
  regions_list.add(Region::start_size(at, v.size(), module_region_name, Region::Boot,
                                      static_cast<short>(i & 0xff)));
  // The view taken earlier still describes the stored bytes, so the caller gets a fresh one.
  return modules.module_view(i, 1);
}
