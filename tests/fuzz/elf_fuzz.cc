// ELF images: a fuzzed kernel, root pager or root task through phase 1
// (reserve_binary) and phase 2 (load_binary) of ELF loading; a kernel goes on
// through find_kip, the options-page search, the kernel command line and
// init_kip, as startup runs them. Input: a role byte, a flags byte (bit 0: a
// "reloc" attribute; bits 4-5: the node), then the ELF file.
//
// RAM is simulated and poisoned except for the module's file bytes and, once
// phase 1 has reserved them, the image's load targets: whatever the loader
// touches beyond what it owns is a report. A file inside its own targets is
// moved out of them first, as the placement does on a board.
#include <sanitizer/asan_interface.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "elf_loader.h"
#include "fakes/sim_ram.h"
#include "init_kip.h"
#include "kernel_options.h"
#include "region.h"
#include "support/elf_input.h"
#include "support/harness.h"

namespace {

using Fuzz::Elf_input;

const char module_name[] = "fuzz/image";
// "ATTR" is skipped by the provider: the view points at the first record.
const uint8_t reloc_attributes[] = {0x80, 5, 1, 'r', 'e', 'l', 'o', 'c', '1', 0x00};
const char kernel_cmdline[] = "fuzz/kernel -wait -kmemsize=8192 -kmon_cmd=abc -utest_opts=xyz";

struct Role {
  Region::Type type;
  const char *label;
  uint64_t min_align;
};
const Role roles[] = {{Region::Kern, "[KERNEL]", 0x200000},
                      {Region::Zorbin, "[ZORBIN]", 0},
                      {Region::Root, "[ROOTTASK]", 0}};

// The targets phase 1 reserved become the image's own memory (as far as
// they lie in RAM: phase 2 refuses the rest).
void unpoison_targets(Region::Type type) {
  const uint64_t ram_last = Elf_input::ram_base + Elf_input::ram_size - 1;
  for (const Region &r : regions_list) {
    if (r.type != type || r.name != module_name)
      continue;
    uint64_t first = std::max<uint64_t>(r.begin(), Elf_input::ram_base);
    uint64_t last = std::min<uint64_t>(r.end(), ram_last);
    if (first <= last)
      ASAN_UNPOISON_MEMORY_REGION(reinterpret_cast<void *>(first), last - first + 1);
  }
}

// Whether a target phase 1 reserved shares a byte with [start, end).
bool overlaps_targets(Region::Type type, uint64_t start, uint64_t end) {
  for (const Region &r : regions_list)
    if (r.type == type && r.name == module_name && r.begin() < end && start <= r.end())
      return true;
  return false;
}

// Where a file that lies in its own targets is moved, outside the RAM.
std::vector<uint8_t> moved_file;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static Fake::Sim_ram ram(Elf_input::ram_base, Elf_input::ram_size);
  static Fuzz::Harness harness({"(unsigned long)md - (unsigned long)q9i >= sizeof(*q9i)"});

  Elf_input in;
  if (!Elf_input::decode(data, size, &in))
    return -1;
  const Role &role = roles[in.role];

  uint8_t *ram_bytes = ram.ptr(Elf_input::ram_base);
  ASAN_POISON_MEMORY_REGION(ram_bytes, Elf_input::ram_size);
  uint64_t start = Elf_input::module_address;
  ASAN_UNPOISON_MEMORY_REGION(ram.ptr(start), in.file.size());
  memcpy(ram.ptr(start), in.file.data(), in.file.size());

  Module_view view{start, start + in.file.size(), module_name,
                   in.reloc ? reloc_attributes : nullptr};

  harness.run([&] {
    ram_list.add(Region::start_size(Elf_input::ram_base, Elf_input::ram_size, ".ram", Region::Ram));
    regions_list.add(Region::start_size(Elf_input::loader_base, Elf_input::loader_size,
                                        ".bootstrap", Region::Boot));
    regions_list.add(
        Region::start_size(view.start, view.end - view.start, module_region_name, Region::Boot));

    uint64_t offset;
    reserve_binary(view, role.type, &offset, role.min_align);
    unpoison_targets(role.type);
    // On a board the placement moves every module out of the images'
    // targets before anything is loaded: a file inside its own targets is
    // moved here too, or loading would overwrite the headers it reads.
    if (overlaps_targets(role.type, view.start, view.end)) {
      moved_file.assign(in.file.begin(), in.file.end());
      uint64_t at = reinterpret_cast<uintptr_t>(moved_file.data());
      view.start = at;
      view.end = at + moved_file.size();
    }
    uint64_t entry = load_binary(view, role.label, offset);
    if (role.type != Region::Kern)
      return;

    q9_kernel_info_t *kip = find_kip(view, offset, in.node);
    if (!kip)
      return;
    if (in.node != 0)
      if (q9_kernel_info_t *first = find_kip(view, offset, 0))
        if (first != kip)
          copy_version_strings(first, kip);
    Kernel_options_page *kop = find_kernel_options(view, offset, in.node, kip);
    apply_kernel_cmdline(kernel_cmdline, kop);
    apply_kernel_uart(kop);
    apply_utest_opts(kernel_cmdline, kip);
    boot_info_t info{entry, 0x10300000, 0x10400000};
    init_kip(kip, &info, reinterpret_cast<q9util_q9mod_info *>(0x10500000), &ram_list,
             &regions_list);
  });
  return 0;
}
