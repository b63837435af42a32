// A test platform for whole boots: configurable nodes, contributed modules,
// a recorded hand-off that returns to startup (so startup returns to the
// test), and address translation the test can shift, each call recorded.
#pragma once

#include <stdint.h>

#include <vector>

#include "boot_modules/contributed.h"
#include "fakes/test_platform.h"

namespace Fake {

class Boot_test_platform : public Test_platform {
public:
  uint32_t num_nodes() override { return nodes; }
  uint32_t first_node() override { return first; }
  uint32_t current_node() override { return current; }
  uint64_t to_phys(uint64_t addr) override {
    to_phys_calls.push_back(addr);
    return addr + phys_shift;
  }
  uint64_t to_virt(uint64_t addr) override {
    to_virt_calls.push_back(addr);
    return addr - phys_shift;
  }
  void add_contributed_modules(Contributed_module_list &list) override {
    for (Contributed_module *m : contributed_modules)
      list.push_front(m);
  }
  void post_module_load(q9_kernel_info_t *kip) override { post_module_loads.push_back(kip); }
  void boot_kernel(uint64_t entry) override {
    booted.push_back(entry);
    if (enter_kernel)
      Platform_arm::boot_kernel(entry);
  }

  uint32_t nodes = 1, first = 0, current = 0;
  uint64_t phys_shift = 0;
  std::vector<uint64_t> to_phys_calls, to_virt_calls;  // the addresses translated
  std::vector<Contributed_module *> contributed_modules;
  std::vector<q9_kernel_info_t *> post_module_loads;
  std::vector<uint64_t> booted;
  bool enter_kernel = false;  // run the inherited hand-off instead of returning
};

}  // namespace Fake
