// The common ground of loader tests: simulated RAM, the two region lists set
// up with that RAM as ".ram", a current test platform, a clean fake machine
// and a captured console.
#pragma once

#include <stdint.h>

#include "fakes/boot_test_platform.h"
#include "fakes/fake_machine.h"
#include "fakes/recording_console.h"
#include "fakes/sim_ram.h"
#include "region.h"

namespace Fake {

struct Memory_env {
  static constexpr uint64_t ram_base = 0x10000000;
  static constexpr uint64_t ram_size = 0x4000000;  // 64 MiB

  explicit Memory_env(bool with_ram_region = true) {
    init_regions_list();
    init_ram_list(Region_list::no_bound);
    if (with_ram_region)
      ram_list.add(Region::start_size(ram_base, ram_size, ".ram", Region::Ram));
  }

  Machine_reset machine_reset;
  Sim_ram ram{ram_base, ram_size};
  Boot_test_platform platform;
  Platform_scope scope{&platform};
  Console_capture capture;
};

}  // namespace Fake
