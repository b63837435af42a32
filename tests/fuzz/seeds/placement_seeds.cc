// Seeds for the placement target: mixes of plain and compressed modules
// (lz4, zstd with and without a checksum) below, across and above the module
// run, with gaps, a reserved load target, and damaged ones.
#include "fakes/compressed.h"
#include "seeds/seeds.h"
#include "support/placement_input.h"

namespace Seeds {
namespace {

using Fuzz::Placement_input;

Placement_input::Module module(uint8_t form, uint16_t size, uint32_t seed, uint8_t gap = 0) {
  Placement_input::Module m;
  m.form = form;
  m.size = size;
  m.gap_pages = gap;
  m.bytes = Fake::compressible(size, seed);
  return m;
}

void placement_seeds(Dir &dir) {
  struct Layout {
    uint8_t image_step, address_step;  // 8 KiB and 4 KiB steps from the RAM base
  };
  // Run far below the image, right at it, inside it, above it.
  const Layout layouts[] = {{120, 4}, {16, 32}, {16, 36}, {16, 90}};
  const uint8_t forms[][4] = {{1, 0, 2, 3}, {2, 2, 2, 2}, {0, 1, 0, 1}, {3, 0, 0, 0}};
  unsigned seed = 1;
  for (const Layout &l : layouts)
    for (const auto &f : forms) {
      Placement_input in;
      in.image_step = l.image_step;
      in.address_step = l.address_step;
      in.reserved_page = static_cast<uint8_t>(l.address_step / 2 + 3);
      in.reserved_pages = 2;
      for (unsigned i = 0; i < 4; ++i)
        in.modules.push_back(module(f[i], static_cast<uint16_t>(0x900 + 0x1700 * i), seed++,
                                    static_cast<uint8_t>(i & 1)));
      dir.add(in.encode());
      in.modules[1].size_change = -1;  // announced one short
      in.modules[2].flip = 0x21;       // one stored byte damaged
      dir.add(in.encode());
    }
}

const Writer placement_writer("placement_fuzz", placement_seeds);

}  // namespace
}  // namespace Seeds
