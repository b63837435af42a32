// A module provider that knows only where its one-byte modules start, for
// the placement's sort order.
#pragma once

#include <stdint.h>

#include <vector>

#include "boot_modules/provider.h"

namespace Fake {

class Fixed_starts : public Module_provider {
public:
  explicit Fixed_starts(std::vector<uint64_t> s) : starts(std::move(s)) {}
  void reserve_regions() override {}
  Module_view module_view(unsigned index, int) override {
    return {starts[index], starts[index] + 1, "", nullptr};
  }
  uint32_t module_count() override { return static_cast<uint32_t>(starts.size()); }
  q9util_q9mod_info *construct_mbi(uint64_t, const Contributed_module_list &) override {
    return nullptr;
  }
  void place_module(unsigned, uint64_t) override {}
  long lookup_module(Module_kind, uint32_t) override { return -1; }
  void shift_module(unsigned, uint64_t) override {}
  void unpack_module(unsigned, uint64_t) override {}
  std::vector<uint64_t> starts;
};

}  // namespace Fake
