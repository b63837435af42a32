// Module decompression: stored bytes, either as the input gives them or
// made by compressing the input's module bytes and then damaging them (cut,
// flipped, announced with the wrong size), decompressed into a destination
// between guard zones. A finding: any byte written outside the destination
// or into the stored bytes; undamaged data that is refused or decodes to
// other bytes; a wrong announced size that is accepted; a zstd frame with a
// checksum that is accepted with other bytes. Input: see
// support/decompress_input.h.
#include <string>
#include <vector>

#include "decompress.h"
#include "fakes/compressed.h"
#include "fakes/zstd_workspace.h"
#include "support/decompress_input.h"
#include "support/harness.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr size_t guard = 256;
constexpr uint8_t guard_byte = 0xa5;

std::string describe(const Fuzz::Decompress_input &in, size_t stored, size_t announced,
                     Decompress_status status) {
  return std::string(compression_name(in.algorithm)) + ", " + std::to_string(stored) +
         " bytes stored, " + std::to_string(announced) +
         " announced: " + decompress_status_text(status);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static Fake::Zstd_workspace workspace;
  set_zstd_workspace(workspace.memory.data());  // a new context for every input
  Fuzz::Decompress_input in = Fuzz::Decompress_input::decode(data, size);
  Bytes module, stored(in.bytes.begin(), in.bytes.end());
  size_t announced = in.announced;
  bool intact = false;  // the stored bytes are exactly what compression made of the module
  if (in.damage) {
    if (in.bytes.size() > 0x10000)
      return -1;
    module = stored;
    stored = Fake::compress(in.algorithm, module, {in.level(), !in.no_content_size, in.checksum});
    stored.resize(stored.size() - (in.cut < stored.size() ? in.cut : stored.size()));
    bool flipped = false;
    for (const auto &f : in.flips) {
      if (!stored.empty() && f.second != 0) {
        stored[f.first % stored.size()] ^= f.second;
        flipped = true;
      }
    }
    long wanted = static_cast<long>(module.size()) + in.size_change;
    announced = wanted < 0 ? 0 : static_cast<size_t>(wanted);
    intact = in.cut == 0 && !flipped;
  }

  // Exactly sized heap copies, so that the sanitizer also sees reads past
  // the stored bytes through the library's calls of memcpy and the like.
  Bytes source = stored;
  Bytes out(guard + announced + guard, guard_byte);
  Decompress_status status =
      decompress(in.algorithm, source.data(), source.size(), out.data() + guard, announced);

  std::string what = describe(in, stored.size(), announced, status);
  for (size_t i = 0; i < guard; ++i)
    if (out[i] != guard_byte || out[guard + announced + i] != guard_byte)
      Fuzz::finding("wrote outside the destination (" + what + ")", "");
  if (source != stored)
    Fuzz::finding("wrote into the stored bytes (" + what + ")", "");
  if (!in.damage)
    return 0;
  bool same =
      status == Decompress_status::Ok && Bytes(out.begin() + guard, out.end() - guard) == module;
  if (intact && announced == module.size() && !same)
    Fuzz::finding("undamaged data not decoded to the module (" + what + ")", "");
  if (intact && announced != module.size() && status == Decompress_status::Ok)
    Fuzz::finding("wrong announced size accepted (" + what + ")", "");
  if (in.algorithm == Compression::Zstd && in.checksum && status == Decompress_status::Ok && !same)
    Fuzz::finding("checksummed frame accepted with other bytes (" + what + ")", "");
  return 0;
}
