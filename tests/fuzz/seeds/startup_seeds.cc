// Seeds for the startup target: loader options as the boot tests and the
// image tool's examples use them (after the fixed "-mem=" option).
#include "seeds/seeds.h"

namespace Seeds {
namespace {

void startup_seeds(Dir &dir) {
  dir.add_each({
      "-modaddr 0x01100000",
      "-modaddr=0x10400123 -wait",
      "-maxmem=8 -presetmem=0x55",
      "-noserial -modaddr 0x10a00000",
      "-maxmem=2",
      "-presetmem=0xaa -modaddr 0x1ffff000",
      "x-wait -wait -modaddr",
  });
}

}  // namespace

const Writer startup_writer("startup_fuzz", startup_seeds);

}  // namespace Seeds
