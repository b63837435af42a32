// The loader's own start-up code run on a simulated board: the image is
// loaded as U-Boot loads it, the firmware, CPU, VideoCore and UART are the
// host models the loader's tests use, and RAM is mapped at the board's own
// addresses (reserved, not committed: only what the loader writes takes
// host memory). One boot at a time per process.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "bootimage/board_sim/boards.h"

namespace board_sim {

struct Placed_module {
  unsigned index;
  uint64_t flags, start, end;  // end: past the last byte
  std::string cmdline;
};

struct Placed_region {
  uint64_t first, last;
  std::string type, name;
};

struct Descriptor {
  uint64_t first, last;
  std::string type;
  unsigned sub_type;
};

struct Boot_result {
  enum class Verdict { Started, Stopped, Not_stopping, Not_simulated };
  Verdict verdict = Verdict::Not_simulated;
  std::string reason;   // why it stopped, or what the simulation could not do
  std::string console;  // what the board's console shows of the loader, without CRs
  uint64_t image_base = 0, image_size = 0, stack_pointer = 0;
  uint64_t kernel_entry = 0, zorbin_entry = 0, roottask_entry = 0;
  uint64_t kip = 0, mbi = 0;  // 0: not found
  std::vector<Placed_module> modules;
  std::vector<Placed_region> regions;  // the final map the loader printed
  std::vector<Descriptor> descriptors;
  std::vector<std::string> warnings;  // console lines that warn
};

// MMIO accesses a boot may make before it counts as one that never stops:
// a boot prints a few ten thousand characters, two accesses each.
constexpr uint64_t mmio_budget = 4000000;

// Boots file (a boot image, or any PE file U-Boot would start) on board;
// cmdline, when not null, replaces the loader command line of the image;
// budget bounds the MMIO accesses; release_file: file's pages are dropped
// once loaded (the caller has no more use for them, as a child process that
// only boots), so that the image is in memory once.
Boot_result simulate_boot(const Board &board, const uint8_t *file, size_t size,
                          const std::string *cmdline = nullptr, uint64_t budget = mmio_budget,
                          bool release_file = false);

const char *verdict_name(Boot_result::Verdict v);

}  // namespace board_sim
