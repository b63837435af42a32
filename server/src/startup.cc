#include "startup.h"

#include "ARCH-arm64/platform.h"
#include "address.h"
#include "boot_assert.h"
#include "boot_modules_image_format.h"
#include "boot_modules_internal.h"
#include "boot_modules_mbi.h"
#include "boot_modules_program_unpack.h"
#include "boot_modules_provider.h"
#include "build_info.h"
#include "cmdline.h"
#include "elf_loader.h"
#include "firmware_memory.h"
#include "hw/machine.h"
#include "kernel_options.h"
#include "page.h"
#include "panic.h"
#include "region.h"
#include "rt/ctype.h"
#include "rt/stdlib.h"
#include "rt/string.h"
#include "uefi/console.h"
#include "uefi/output.h"
#include "written_ranges.h"

namespace {

constexpr uint64_t default_module_address = 0x01100000;
constexpr uint64_t kernel_min_align = 0x200000;
// Node numbers are one byte in the kernel info page.
constexpr uint32_t max_nodes = 256;

// Per-node load offsets of the root pager and the root task.
uint64_t zorbin_offsets[max_nodes];
uint64_t roottask_offsets[max_nodes];
// Per-node root pager and root task modules (-1: none), looked up once
// before anything is moved: the "nodes" values live in attribute blocks that
// may lie anywhere in the loaded image, also where modules, the module
// information block or segments go later.
long zorbin_modules[max_nodes];
long roottask_modules[max_nodes];

struct Preset {
  bool enabled;
  uint8_t value;
};

bool has_option(const char *cmdline, const char *option) { return find_option(cmdline, option); }

void wait_before_banner() {
  rt::printf("\nQ9 Bootstrapper is waiting for key input to continue...\n");
  if (rt::wait_for_key() == -1)
    rt::printf("   ...no key input available.\n");
  else
    rt::printf("    ...going on.\n");
}

// The characters of an option's argument up to white space, for messages.
int word_length(const char *p) {
  int n = 0;
  while (p[n] && !rt::isspace(p[n]))
    ++n;
  return n;
}

uint64_t ram_size_bound(const char *cmdline) {
  const char *p = find_option(cmdline, "-maxmem=");
  if (!p)
    return Region_list::no_bound;
  const char *number = p + rt::strlen("-maxmem=");
  unsigned long mib = rt::strtoul(number, nullptr, 10);
  // A bound whose size in bytes wrapped would be a small one (or none).
  if (mib > (~0UL >> 20))
    panic("Bogus '-maxmem=%.*s' parameter: the size in bytes does not fit 64 bits\n",
          word_length(number), number);
  return mib << 20;
}

// Adds a ".ram" region per well-formed "-mem=size@address"; returns how many.
unsigned add_mem_options(const char *cmdline) {
  static const char option[] = "-mem=";
  unsigned added = 0;
  for (const char *p = find_option(cmdline, option); p;
       p = find_option(p + sizeof(option) - 1, option)) {
    uint64_t size, address;
    const char *end;
    const char *arg = p + sizeof(option) - 1;
    auto ignore_unreadable = [&] {
      rt::printf("  WARNING: ignoring '%s%.*s': a number does not fit 64 bits\n", option,
                 word_length(arg), arg);
    };
    if (parse_memory_size(arg, &size, &end)) {
      ignore_unreadable();
      continue;
    }
    if (size == 0 || *end != '@')
      continue;
    if (parse_memory_size(end + 1, &address, &end)) {
      ignore_unreadable();
      continue;
    }
    ram_list.add(Region::start_size(address, size, ".ram", Region::Ram, 0, false));
    ++added;
  }
  return added;
}

uint64_t module_address(const char *cmdline) {
  uint64_t address = default_module_address;
  if (const char *p = find_option(cmdline, "-modaddr")) {
    const char *number = p + rt::strlen("-modaddr");
    // One separator character; at the end of the text there is no number.
    if (*number)
      ++number;
    unsigned long v = rt::strtoul(number, nullptr, 0);
    // Rounding up to the page must not wrap to the bottom of memory.
    if (v == ~0UL || v > ~0UL - Page::mask)
      panic("Bogus '-modaddr 0x%lx' parameter\n", v);
    address = v;
  }
  return Page::round_up(address);
}

Preset preset_setting(const char *cmdline) {
  const char *p = find_option(cmdline, "-presetmem=");
  if (!p)
    return {false, 0};
  return {true, static_cast<uint8_t>(rt::strtoul(p + rt::strlen("-presetmem="), nullptr, 0))};
}

// Sets every byte of RAM that no region of regions_list covers. The stack
// the loader runs on, and the firmware above it, are spared in any case.
void preset_free_ram(uint8_t value) {
  uint64_t stack_first = 0, stack_last = 0;
  bool have_stack = loader_stack_range(&stack_first, &stack_last);
  for (Region *r = ram_list.begin(); r != ram_list.end(); ++r) {
    uint64_t b = r->begin(), e = r->end();
    if (have_stack && r->contains(Region(stack_first, stack_last))) {
      rt::printf("Not presetting    %16lx - %16lx: the loader's stack and the firmware\n",
                 static_cast<unsigned long>(stack_first), static_cast<unsigned long>(e));
      if (stack_first == b)
        continue;
      e = stack_first - 1;
    }
    bool done = false;
    for (Region *q = regions_list.begin(); q != regions_list.end() && !done; ++q) {
      if (q->end() < b)
        continue;
      if (q->begin() > e)
        break;
      if (b < q->begin())
        verbose_memset(b, q->begin() - 1, value);
      // Overlapping regions must not move the cursor back into reserved memory.
      if (q->end() >= e)
        done = true;
      else if (q->end() + 1 > b)
        b = q->end() + 1;
    }
    if (!done && b <= e)
      verbose_memset(b, e, value);
  }
}

}  // namespace

void verbose_memset(unsigned long begin, unsigned long end, uint8_t value) {
  BOOT_ASSERT_AT(begin <= end, 440,
                 "void verbose_memset(long unsigned int, long unsigned int, q9_uint8_t)");
  rt::printf("Presetting memory %16lx - %16lx to '0x%x'\n", begin, end, value);
  rt::memset(to_pointer<void>(begin), value, end - begin + 1);
  written_for_kernel.note(begin, end - begin + 1);
}

void startup(const char *cmdline) {
  if (!cmdline)
    cmdline = "";

  if (has_option(cmdline, "-noserial")) {
    rt::set_console(nullptr);
    kernel_uart_flags |= kernel_flag_noserial;
  }

  Platform_arm *plat = current_platform;
  if (!plat) {
    rt::printf("No platform found, hangup.");
    rt::fflush_stdout();
    Machine::stop_forever();
  }

  if (has_option(cmdline, "-wait"))
    wait_before_banner();

  rt::printf("\nQ9 Bootstrapper\n");
  rt::printf("  Build: " BOOT_BUILD_LINE "\n");

  Internal_module_list internal_modules;
  plat->add_internal_modules(internal_modules);

  init_regions_list();
  init_ram_list(ram_size_bound(cmdline));
  written_for_kernel.clear();
  if (add_mem_options(cmdline) == 0)
    plat->setup_memory_map();
  dump_ram(true);
  plat->post_memory_setup();

  regions_list.add(loader_region());
  plat->add_cpu_boot_region();
  plat->modules()->reserve_regions();
  reserve_firmware_memory();

  uint64_t mod_addr = module_address(cmdline);
  Preset preset = preset_setting(cmdline);

  Module_provider *mods = plat->modules();
  long kernel = mods->lookup_module(Module_kind::Kernel, 0);
  uint32_t first_node = plat->first_node();
  uint32_t num_nodes = plat->num_nodes();
  if (num_nodes > max_nodes)
    panic("Cannot prepare %u nodes, at most %u are supported", num_nodes, max_nodes);

  if (kernel < 0)
    panic("No kernel module available");

  // Phase 1: reserve every image's target before the modules are moved; a
  // compressed image is unpacked first, its headers are read there.
  uint64_t kernel_offset = 0;
  reserve_binary(unpacked_program(*mods, kernel, mod_addr), Region::Kern, &kernel_offset,
                 kernel_min_align);
  for (uint32_t i = 0; i < num_nodes; ++i) {
    uint32_t node = first_node + i;
    long m = zorbin_modules[i] = mods->lookup_module(Module_kind::Zorbin, node);
    if (m >= 0)
      reserve_binary(unpacked_program(*mods, m, mod_addr), Region::Zorbin, &zorbin_offsets[i], 0);
    m = roottask_modules[i] = mods->lookup_module(Module_kind::Roottask, node);
    if (m >= 0)
      reserve_binary(unpacked_program(*mods, m, mod_addr), Region::Root, &roottask_offsets[i], 0);
  }

  q9util_q9mod_info *mbi = mods->construct_mbi(mod_addr, internal_modules);
  if (mbi->mods_count > Boot_image::max_mbi_entries)
    panic("Too many modules: %u module entries, the module information block holds at most %u",
          mbi->mods_count, Boot_image::max_mbi_entries);
  BOOT_ASSERT_AT(plat->current_node() == first_node, 825, "void startup(const char*)");

  const char *kernel_cmdline = mbi_entry_cmdline(*mbi, 0);

  regions_list.merge_adjacent();

  // Phase 2: the modules have left the images' targets.
  boot_info_t boot_info{};
  Module_view kernel_view = mods->module_view(kernel, 1);
  boot_info.kernel_entry = load_binary(kernel_view, "[KERNEL]", kernel_offset);

  q9_kernel_info_t *first_kip = find_kip(kernel_view, kernel_offset, first_node);
  if (!first_kip)
    panic("No KIP found!");

  for (uint32_t i = 0; i < num_nodes; ++i) {
    uint32_t node = first_node + i;
    q9_kernel_info_t *kip = first_kip;
    if (i > 0) {
      kip = find_kip(kernel_view, kernel_offset, node);
      if (!kip)
        continue;
      if (kip != first_kip)
        copy_version_strings(first_kip, kip);
    }
    plat->setup_kernel_config(kip);

    boot_info.zorbin_entry = 0;
    boot_info.roottask_entry = 0;
    long m = zorbin_modules[i];
    if (m < 0)
      rt::printf("  WARNING: No zorbin module for node %d -- setup might not boot!\n", node);
    else
      boot_info.zorbin_entry = load_binary(mods->module_view(m, 1), "[ZORBIN]", zorbin_offsets[i]);
    m = roottask_modules[i];
    if (m < 0)
      rt::printf("  WARNING: No roottask module for node %d -- setup might not boot!\n", node);
    else
      boot_info.roottask_entry =
          load_binary(mods->module_view(m, 1), "[ROOTTASK]", roottask_offsets[i]);

    plat->post_module_load(kip);

    Kernel_options_page *kop = find_kernel_options(kernel_view, kernel_offset, node, kip);
    apply_kernel_cmdline(kernel_cmdline, kop);
    apply_kernel_uart(kop);
    apply_utest_opts(kernel_cmdline, kip);

    init_kip(kip, &boot_info, mbi, &ram_list, &regions_list);
    plat->setup_cpu_release_addr(kop);
    written_for_kernel.note(to_address(kip), q9_kernel_info_t::page_size);
    written_for_kernel.note(to_address(kop), sizeof(Kernel_options_page));
  }

  if (preset.enabled)
    preset_free_ram(preset.value);

  release_firmware_memory();
  regions_list.subtract(loader_region());
  regions_list.merge_adjacent();
  regions_list.dump();

  rt::printf("  Starting kernel ");
  print_display_name(kernel_cmdline, "[KERNEL]");
  rt::printf(" at %08lx\n", boot_info.kernel_entry);
  plat->boot_kernel(boot_info.kernel_entry);
}
