// A kernel ELF image for tests: one load segment holding some code, the
// kernel info pages (one per Kip_fields) and, on the next page, the kernel
// options records; optionally with the Kip and Kernel_options headers that
// point at them.
#pragma once

#include <stdint.h>

#include <vector>

#include "boot_modules/mbi.h"
#include "fakes/elf_writer.h"
#include "kip.h"
#include "le_bytes.h"

namespace Fake {

struct Kernel_fixture {
  uint64_t base = 0x10200000;  // link address of the load segment
  uint64_t entry_offset = 0x80;
  std::vector<Kip_fields> kips = {Kip_fields{}};
  std::vector<Bytes> options = {options_record(0)};
  bool kip_segment = true;
  bool options_segment = true;
  bool dynamic = false;
  uint64_t align = 0x1000;

  uint64_t kip_offset(unsigned i) const { return 0x1000 + 0x1000 * i; }
  uint64_t options_offset() const { return 0x1000 + 0x1000 * kips.size(); }
  uint64_t size() const { return options_offset() + 0x1000; }

  // Once the loader has run with the image loaded at base: the module
  // information block it named in the first kernel info page, and its
  // entry i.
  const q9util_q9mod_info *loaded_mbi() const {
    const auto *kip = reinterpret_cast<const uint8_t *>(base + kip_offset(0));
    return reinterpret_cast<const q9util_q9mod_info *>(
        Le::load(kip + q9_kernel_info_t::mbi_addr, 8));
  }
  const q9util_q9mod_entry &loaded_module(unsigned i) const {
    return reinterpret_cast<const q9util_q9mod_entry *>(loaded_mbi()->mods_addr)[i];
  }

  Bytes build() const { return writer().build(); }

  // The image's headers and segments, for a test that adds more before
  // building.
  Elf_writer writer() const {
    Bytes data = pattern(0x1000, 0x5a);
    for (const Kip_fields &k : kips) {
      Bytes page = kip_page(k);
      data.insert(data.end(), page.begin(), page.end());
    }
    Bytes opts(0x1000, 0);
    for (size_t i = 0; i < options.size(); ++i)
      std::copy(options[i].begin(), options[i].end(), opts.begin() + 192 * i);
    data.insert(data.end(), opts.begin(), opts.end());
    Elf_writer w;
    w.entry(base + entry_offset).load(base, data, data.size(), align);
    if (kip_segment)
      w.header(pt_kip, base + kip_offset(0), 0x1000 * kips.size());
    if (options_segment)
      w.header(pt_kernel_options, base + options_offset(), 192 * options.size());
    if (dynamic)
      w.header(pt_dynamic, base + 0x800, 0x100);
    return w;
  }
};

}  // namespace Fake
