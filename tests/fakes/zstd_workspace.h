// Host memory for the zstd decoder's context, where the loader takes
// firmware pages (take_zstd_workspace): handed to decompress() for as long
// as the object lives, by tests, fuzz targets and benchmarks.
#pragma once

#include <stdint.h>

#include <vector>

#include "decompress.h"

namespace Fake {

struct Zstd_workspace {
  Zstd_workspace() { set_zstd_workspace(memory.data()); }
  ~Zstd_workspace() { set_zstd_workspace(nullptr); }
  Zstd_workspace(const Zstd_workspace &) = delete;
  Zstd_workspace &operator=(const Zstd_workspace &) = delete;

  std::vector<uint64_t> memory = std::vector<uint64_t>(zstd_workspace_size / sizeof(uint64_t));
};

}  // namespace Fake
