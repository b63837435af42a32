// Device trees: a fuzzed blob through Dt::attach, Dt::spin_release_addr and
// Dt::add_memory_regions. The blob lies in simulated RAM at a fixed address;
// the bytes past it (up to the size its header claims, which the loader
// takes as given) are zero and everything beyond is poisoned, so any read
// past the blob is a report.
#include <libfdt.h>
#include <sanitizer/asan_interface.h>
#include <string.h>

#include "dt.h"
#include "fakes/sim_ram.h"
#include "support/harness.h"

namespace {

constexpr uint64_t blob_address = 0x100000;
constexpr uint64_t ram_size = 0x100000;

uint32_t be32(const uint8_t *p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static Fake::Sim_ram ram(blob_address, ram_size);
  static Fuzz::Harness harness;

  // The header is read before anything is checked, so it is always there;
  // the blob is as long as its header's totalsize says, at least the input.
  size_t blob_size = std::max<size_t>(size, sizeof(fdt_header));
  if (size >= 8)
    blob_size = std::max<size_t>(blob_size, be32(data + 4));
  if (blob_size > ram_size)
    return -1;
  uint8_t *blob = ram.ptr(blob_address);
  ASAN_UNPOISON_MEMORY_REGION(blob, ram_size);
  memset(blob, 0, blob_size);
  memcpy(blob, data, size);
  ASAN_POISON_MEMORY_REGION(blob + blob_size, ram_size - blob_size);

  harness.run([&] {
    Dt dt;
    dt.attach(blob);
    if (!dt.fdt)
      return;
    dt.spin_release_addr();
  });
  harness.run([&] {
    Dt dt;
    dt.attach(blob);
    dt.add_memory_regions();
    dt.need_tree();
  });
  return 0;
}
