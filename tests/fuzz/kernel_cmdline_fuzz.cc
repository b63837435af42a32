// The kernel command line: a fuzzed text through the options-page
// application (apply_kernel_cmdline) and "-utest_opts=" (apply_utest_opts)
// on a kernel info page whose version-string area is fuzzed too. Input: the
// area's position byte (in 16-byte units), the command line up to a NUL, then
// the bytes of the version-string area.
//
// The page and the options record lie in simulated RAM with everything
// around them poisoned: the kernel owns the 4 KiB page and the 192-byte
// record, nothing beyond.
#include <sanitizer/asan_interface.h>
#include <string.h>

#include "fakes/sim_ram.h"
#include "kernel_options.h"
#include "region.h"
#include "support/harness.h"

namespace {
constexpr uint64_t ram_base = 0x200000;
constexpr uint64_t ram_size = 0x10000;
constexpr uint64_t page_address = ram_base + 0x4000;
constexpr uint64_t options_address = ram_base + 0x8000;
constexpr uint32_t kip_magic = 0x4BE63951, tolvan = 0x87004444;
constexpr uint32_t options_magic = 0x51394B43;

void put32(uint8_t *p, uint32_t v) {
  for (unsigned i = 0; i < 4; ++i)
    p[i] = static_cast<uint8_t>(v >> (8 * i));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static Fake::Sim_ram ram(ram_base, ram_size);
  static Fuzz::Harness harness;

  Fuzz::Input in(data, size);
  uint8_t area_units = in.byte();
  std::string cmdline = in.text();
  std::string area = in.rest();
  if (cmdline.size() > 4096 || 16u * area_units < 32)
    return -1;

  uint8_t *all = ram.ptr(ram_base);
  ASAN_UNPOISON_MEMORY_REGION(all, ram_size);
  memset(all, 0, ram_size);
  ASAN_POISON_MEMORY_REGION(all, ram_size);
  uint8_t *page = ram.ptr(page_address);
  uint8_t *options = ram.ptr(options_address);
  ASAN_UNPOISON_MEMORY_REGION(page, 4096);
  ASAN_UNPOISON_MEMORY_REGION(options, sizeof(Kernel_options_page));

  put32(page, kip_magic);
  put32(page + 8, tolvan);
  page[16] = area_units;
  size_t at = 16u * area_units;
  memcpy(page + at, area.data(), std::min(area.size(), 4096 - at));
  put32(options, options_magic);
  put32(options + 4, 4);

  harness.run([&] {
    // The loaded kernel holds the page: the loader bounds its accesses by that.
    regions_list.add(Region::start_size(page_address, 4096, ".kernel", Region::Kern));
    auto *kip = reinterpret_cast<q9_kernel_info_t *>(page);
    auto *kop = reinterpret_cast<Kernel_options_page *>(options);
    apply_kernel_cmdline(cmdline.c_str(), kop);
    apply_utest_opts(cmdline.c_str(), kip);
  });
  return 0;
}
