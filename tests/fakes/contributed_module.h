// A module a platform contributes to the root task beside the image's, as
// the device tree is: bytes at a fixed place, named ".fdt".
#pragma once

#include <stdint.h>

#include "boot_modules/contributed.h"
#include "boot_modules/mbi.h"

namespace Fake {

struct Contributed_module : ::Contributed_module {
  // flags: what fill_entry writes, which the module information block must
  // not keep (contributed modules carry flags 0).
  Contributed_module(uint64_t start, uint64_t end, uint64_t flags = 0)
      : start(start), end(end), flags(flags) {
    cmdline = ".fdt";
  }
  void fill_entry(q9util_q9mod_entry *e) override {
    e->start = start;
    e->end = end;
    e->flags = flags;
  }
  uint64_t start, end, flags;
};

}  // namespace Fake
