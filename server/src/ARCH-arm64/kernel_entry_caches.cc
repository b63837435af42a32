#include "ARCH-arm64/kernel_entry_caches.h"

#include "hw/machine.h"
#include "written_ranges.h"

uint64_t data_cache_line_size() {
  // DminLine, bits 19:16: log2 of the line size in 4-byte words.
  uint64_t ctr = Machine::read_sysreg(Machine::Sysreg::Ctr_el0);
  return uint64_t(4) << ((ctr >> 16) & 0xf);
}

void prepare_caches_for_kernel(const Written_ranges &ranges) {
  uint64_t line = data_cache_line_size();
  for (const Written_ranges::Range &r : ranges)
    Machine::dcache_clean_poc_range(r.first, r.last, line);
  Machine::dsb_sy();  // the cleans are done before the invalidation
  Machine::icache_invalidate_all();
  Machine::dsb_sy();
  Machine::isb();  // no instruction fetched before this point is used
}
