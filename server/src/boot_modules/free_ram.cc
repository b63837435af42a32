// The lowest free RAM range: inside one RAM region, clear of every reserved
// region.
#include "boot_modules/free_ram.h"
#include "region.h"

uint64_t find_free_ram(uint64_t size, uint64_t min_addr, uint64_t max_addr, unsigned align_log2) {
  // Never below 8, so that 0 can mean "nothing found".
  uint64_t lower = min_addr < 8 ? 8 : min_addr;
  for (Region &ram : ram_list) {
    if (lower >= ram.end() || max_addr <= ram.begin())
      continue;
    if (lower < ram.begin())
      lower = ram.begin();
    uint64_t last = max_addr < ram.end() ? max_addr : ram.end();
    Region window(lower, last, "ram for modules");
    if (uint64_t addr = regions_list.find_free_block(window, size, align_log2))
      return addr;
  }
  return 0;
}
