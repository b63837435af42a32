// Seeds for the decompression target: stored lz4 blocks and zstd frames of
// code-like bytes with their right size, and the same module bytes for the
// damage mode, undamaged and damaged.
#include "fakes/compressed.h"
#include "seeds/seeds.h"
#include "support/decompress_input.h"

namespace Seeds {
namespace {

using Fuzz::Decompress_input;

void decompress_seeds(Dir &dir) {
  const std::vector<uint8_t> small = Fake::compressible(600, 1),
                             larger = Fake::compressible(3000, 2);
  for (Compression a : {Compression::Lz4, Compression::Zstd}) {
    for (const std::vector<uint8_t> *m : {&small, &larger}) {
      for (unsigned level = 0; level < 4; level += 2) {
        Decompress_input in;
        in.algorithm = a;
        in.level_index = level;
        std::vector<uint8_t> stored = Fake::compress(a, *m, {in.level()});
        in.announced = static_cast<uint16_t>(m->size());
        in.bytes.assign(stored.begin(), stored.end());
        dir.add(in.encode());

        Decompress_input damaged;
        damaged.algorithm = a;
        damaged.damage = true;
        damaged.level_index = level;
        damaged.bytes.assign(m->begin(), m->end());
        dir.add(damaged.encode());
        damaged.checksum = a == Compression::Zstd;
        damaged.no_content_size = level == 2;
        damaged.flips = {{7, 0x10}, {40, 0x01}};
        damaged.size_change = -1;
        dir.add(damaged.encode());
      }
    }
  }
}

const Writer decompress_writer("decompress_fuzz", decompress_seeds);

}  // namespace
}  // namespace Seeds
