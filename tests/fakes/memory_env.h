// The common ground of loader tests that need no boot image: the loaded-image
// environment (fresh loader state, a current test platform, a captured
// console) over 64 MiB of simulated RAM, listed in ram_list as ".ram".
#pragma once

#include <stdint.h>

#include "fakes/loaded_image_env.h"
#include "region.h"

namespace Fake {

struct Memory_env : Loaded_image_env {
  static constexpr uint64_t ram_base = 0x10000000;
  static constexpr uint64_t ram_size = 0x4000000;  // 64 MiB

  explicit Memory_env(bool with_ram_region = true)
      : Loaded_image_env({ram_base, ram_size, ram_base}) {
    if (with_ram_region)
      ram_list.add(Region::start_size(ram_base, ram_size, ".ram", Region::Ram));
  }
};

}  // namespace Fake
