// A module provider over modules that a test places in simulated RAM, for
// loader tests that do not need a whole boot image. construct_mbi gathers
// the modules page by page at the module address, reserves them and the
// block, and fills the block's entries (kernel, root pager, root task first).
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "boot_modules.h"
#include "fakes/elf_writer.h"

namespace Fake {

// An attribute block: "ATTR", one-byte-length records, the end byte.
Bytes attribute_block(const std::vector<std::pair<std::string, std::string>> &records);

class Fake_module_provider : public Module_provider {
public:
  struct Module {
    uint64_t start;
    uint64_t size;
    Module_kind kind;
    std::string name, cmdline;
    Bytes attributes;             // empty: none
    std::vector<uint32_t> nodes;  // empty: every node
  };

  // Copies data to address (simulated RAM) and records the module.
  Module &add(uint64_t address, const Bytes &data, Module_kind kind, const std::string &cmdline);

  void reserve_regions() override;
  Module_view module_view(unsigned index, int access) override;
  uint32_t module_count() override { return static_cast<uint32_t>(modules.size()); }
  q9util_q9mod_info *construct_mbi(uint64_t module_address,
                                   const Internal_module_list &list) override;
  void place_module(unsigned index, uint64_t target) override;
  long lookup_module(Module_kind kind, uint32_t node) override;

  std::vector<Module> modules;

private:
  void put_module(unsigned index, uint64_t target, const Bytes &data);
};

}  // namespace Fake
