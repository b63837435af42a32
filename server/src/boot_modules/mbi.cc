// Building the module information block: its memory, the module moves, and
// one entry per module (kernel, root pager and root task first, then the
// other boot image modules, then the platform's own).
#include "boot_modules/mbi.h"

#include "address.h"
#include "boot_assert.h"
#include "boot_modules/contributed.h"
#include "boot_modules/free_ram.h"
#include "boot_modules/image_format.h"
#include "boot_modules/image_state.h"
#include "boot_modules/placement.h"
#include "boot_modules/provider.h"
#include "page.h"
#include "panic.h"
#include "region.h"
#include "rt/string.h"
#include "written_ranges.h"

using namespace Boot_image;

namespace {

constexpr uint64_t round8(uint64_t v) { return (v + 7) & ~uint64_t(7); }

// The string area, right behind the entries; each command line padded to 8.
struct String_area {
  uint64_t position;
  uint64_t put(const char *s) {
    uint64_t at = position;
    uint64_t n = rt::strlen(s) + 1;
    rt::memcpy(to_pointer<void>(at), s, n);
    position += round8(n);
    return at;
  }
};

const char *cmdline_of(const Contributed_module *m) { return m->cmdline ? m->cmdline : ""; }

const char *record_cmdline(unsigned i) {
  return to_pointer<const char>(module_record_view(i).cmdline());
}

bool is_boot_role(uint64_t kind) {
  return kind == uint64_t(Module_kind::Kernel) || kind == uint64_t(Module_kind::Zorbin) ||
         kind == uint64_t(Module_kind::Roottask);
}

// The list's count must match its links; never walk past either.
template <typename Fn> void for_each_contributed(const Contributed_module_list &list, Fn &&fn) {
  uint32_t k = 0;
  for (Contributed_module *m = list.head; m && k < list.count; m = m->next, ++k)
    fn(m);
}

// The header, the entries and every padded command line, in whole pages.
uint64_t block_size(uint32_t image_modules, const Contributed_module_list &list,
                    uint64_t mod_count) {
  uint64_t size = sizeof(q9util_q9mod_info) + sizeof(q9util_q9mod_entry) * mod_count;
  for (unsigned i = 0; i < image_modules; ++i)
    size += round8(rt::strlen(record_cmdline(i)) + 1);
  for_each_contributed(
      list, [&](Contributed_module *m) { size += round8(rt::strlen(cmdline_of(m)) + 1); });
  return Page::round_up(size);
}

// The lowest free pages for the block, reserved as ".mbi_rt" and zeroed
// before the modules are placed around them.
q9util_q9mod_info *allocate_block(uint64_t size) {
  uint64_t address = find_free_ram(size, 0, ~0ull, Page::size_log2);
  if (!address)
    panic("fatal: could not allocate MBI memory: %lu bytes\n", static_cast<unsigned long>(size));
  regions_list.add(Region::start_size(address, size, ".mbi_rt", Region::Root, 7));
  rt::memset(to_pointer<void>(address), 0, size);
  written_for_kernel.note(address, size);
  auto *info = to_pointer<q9util_q9mod_info>(address);
  info->mods_addr = address + sizeof(q9util_q9mod_info);
  return info;
}

// The boot image's modules at their final places: the records of the
// kernel, root pager and root task first, then all others, each in header
// order.
void fill_image_entries(Module_provider &modules, q9util_q9mod_entry *entries,
                        String_area &strings) {
  uint32_t image_modules = modules.module_count();
  unsigned entry = 0;
  for (int pass = 0; pass < 2; ++pass) {
    for (unsigned i = 0; i < image_modules; ++i) {
      uint64_t kind = module_record_view(i).flags() & kind_mask;
      if (is_boot_role(kind) != (pass == 0))
        continue;
      Module_view v = modules.module_view(i, 1);
      q9util_q9mod_entry &e = entries[entry++];
      e.cmdline = strings.put(record_cmdline(i));
      e.start = v.start;
      e.end = v.end;
      e.flags = kind;
    }
  }
}

}  // namespace

void mark_module_regions() {
  for (Region &r : regions_list)
    if (r.name == module_region_name)
      r.sub_type = 7;
  regions_list.merge_adjacent();
}

q9util_q9mod_info *build_module_information(Module_provider &modules, uint64_t module_address,
                                            const Contributed_module_list &list) {
  uint32_t image_modules = modules.module_count();
  uint64_t mod_count = uint64_t(image_modules) + list.count;
  // Reported as part of the module information code, as it always was.
  BOOT_ASSERT_IN(mod_count >= 1, "pkg/bootstrap/server/src/boot_modules", 55,
                 "virtual q9util_q9mod_info* Boot_modules_image_mode::construct_mbi(long "
                 "unsigned int, const Contributed_module_list&)");

  q9util_q9mod_info *info = allocate_block(block_size(image_modules, list, mod_count));
  info->mods_count = image_modules;
  auto *entries = to_pointer<q9util_q9mod_entry>(info->mods_addr);

  arrange_modules(modules, module_address);
  mark_module_regions();

  String_area strings{info->mods_addr + sizeof(q9util_q9mod_entry) * mod_count};
  fill_image_entries(modules, entries, strings);
  for_each_contributed(list, [&](Contributed_module *m) {
    q9util_q9mod_entry &e = entries[info->mods_count++];
    e.cmdline = strings.put(cmdline_of(m));
    m->fill_entry(&e);
    e.flags = 0;
  });
  return info;
}
