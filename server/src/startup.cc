#include "startup.h"

#include "ARCH-arm64/platform.h"
#include "address.h"
#include "boot_assert.h"
#include "boot_modules/contributed.h"
#include "boot_modules/image_format.h"
#include "boot_modules/mbi.h"
#include "boot_modules/program_unpack.h"
#include "boot_modules/provider.h"
#include "build_info.h"
#include "elf_loader.h"
#include "firmware_memory.h"
#include "hw/machine.h"
#include "init_kip.h"
#include "kernel_options.h"
#include "loader_options.h"
#include "panic.h"
#include "region.h"
#include "rt/string.h"
#include "uefi/output.h"
#include "written_ranges.h"

namespace {

constexpr uint64_t kernel_min_align = 0x200000;
// Node numbers are one byte in the kernel info page.
constexpr uint32_t max_nodes = 256;

// The programs every node gets besides the kernel, in this order.
struct Node_program {
  Module_kind kind;
  Region::Type region_type;
  const char *label;  // the name load_binary falls back on
  const char *name;   // in the warning for a node without one
};
constexpr Node_program node_programs[] = {
    {Module_kind::Zorbin, Region::Zorbin, "[ZORBIN]", "zorbin"},
    {Module_kind::Roottask, Region::Root, "[ROOTTASK]", "roottask"},
};
constexpr unsigned zorbin_program = 0, roottask_program = 1;
constexpr unsigned programs_per_node = sizeof(node_programs) / sizeof(node_programs[0]);

// What the reservation of the images decided, for the loading: the modules
// (-1: none) and their load offsets. Each node's modules are looked up once,
// before anything is moved: the "nodes" values live in attribute blocks that
// may lie anywhere in the loaded image, also where modules, the module
// information block or segments go later.
struct Reserved_images {
  uint64_t module_address;
  long kernel;
  uint64_t kernel_offset;
  uint32_t first_node, num_nodes;
  struct {
    long module[programs_per_node];
    uint64_t offset[programs_per_node];
  } node[max_nodes];
};

// The module information block, and the kernel command line: the command
// line of its first entry, which is the kernel's whenever the kernel record
// comes first of the kernel, root pager and root task records (the image
// tool writes it so).
struct Placed_modules {
  q9util_q9mod_info *mbi;
  const char *kernel_cmdline;
};

// From here on nothing is printed and no key can be read.
void switch_console_off() {
  rt::set_console(nullptr);
  kernel_uart_flags |= kernel_flag_noserial;
}

// Without a platform there is no way to reboot either: the loader stops here
// for good.
Platform_arm *selected_platform() {
  if (!current_platform) {
    rt::printf("No platform found, hangup.");
    rt::fflush_stdout();
    Machine::stop_forever();
  }
  return current_platform;
}

void greet(bool wait) {
  if (wait) {
    rt::printf("\nQ9 Bootstrapper is waiting for key input to continue...\n");
    if (rt::wait_for_key() == -1)
      rt::printf("   ...no key input available.\n");
    else
      rt::printf("    ...going on.\n");
  }
  rt::printf("\nQ9 Bootstrapper\n");
  rt::printf("  Build: " BOOT_BUILD_LINE "\n");
}

// Adds a ".ram" region per usable "-mem=" option; returns how many.
unsigned add_mem_ranges(Mem_options mem) {
  unsigned added = 0;
  for (Mem_option m; mem.next(&m);) {
    if (!m.readable) {
      rt::printf("  WARNING: ignoring '-mem=%.*s': a number does not fit 64 bits\n",
                 m.argument_length, m.argument);
      continue;
    }
    // RAM that the firmware does not know would take the first write there
    // to no memory at all.
    uint64_t last = m.size - 1 > ~0ULL - m.address ? ~0ULL : m.address + (m.size - 1);
    uint64_t gap_first, gap_last;
    if (!firmware_shows_memory(m.address, last, &gap_first, &gap_last))
      panic("Bogus '-mem=%.*s' parameter: the firmware's memory map shows no memory at %lx - %lx",
            m.argument_length, m.argument, static_cast<unsigned long>(gap_first),
            static_cast<unsigned long>(gap_last));
    ram_list.add(Region::start_size(m.address, m.size, ".ram", Region::Ram, 0, false));
    ++added;
  }
  return added;
}

// The RAM, and what of it is taken before any image is reserved: the
// loader, its CPU boot code, the module information and every module where
// it lies, the firmware's memory and the stack.
void set_up_memory_map(Platform_arm *plat, const Loader_options &options) {
  init_regions_list();
  init_ram_list(options.ram_size_bound());
  written_for_kernel.clear();
  if (add_mem_ranges(options.mem) == 0)
    plat->setup_memory_map();
  dump_ram(true);
  plat->post_memory_setup();

  regions_list.add(loader_region());
  plat->add_cpu_boot_region();
  plat->modules()->reserve_regions();
  reserve_firmware_memory();
}

// Looks the node's program up and reserves its targets; -1: there is none.
long reserve_program(Module_provider &mods, const Node_program &program, uint32_t node,
                     uint64_t module_address, uint64_t *offset) {
  long m = mods.lookup_module(program.kind, node);
  if (m >= 0)
    reserve_binary(unpacked_program(mods, m, module_address), program.region_type, offset, 0);
  return m;
}

// Every image's target is reserved before the modules are moved, so that
// the placement keeps clear of them; a compressed image is unpacked first,
// its headers are read there.
Reserved_images reserve_images(Platform_arm *plat, uint64_t module_address) {
  Reserved_images images{};
  images.module_address = module_address;
  Module_provider &mods = *plat->modules();
  images.kernel = mods.lookup_module(Module_kind::Kernel, 0);
  images.first_node = plat->first_node();
  images.num_nodes = plat->num_nodes();
  if (images.num_nodes > max_nodes)
    panic("Cannot prepare %u nodes, at most %u are supported", images.num_nodes, max_nodes);
  if (images.kernel < 0)
    panic("No kernel module available");

  reserve_binary(unpacked_program(mods, images.kernel, module_address), Region::Kern,
                 &images.kernel_offset, kernel_min_align);
  for (uint32_t i = 0; i < images.num_nodes; ++i)
    for (unsigned p = 0; p < programs_per_node; ++p)
      images.node[i].module[p] = reserve_program(mods, node_programs[p], images.first_node + i,
                                                 module_address, &images.node[i].offset[p]);
  return images;
}

// The module information block is built and the modules are moved out of
// the images' targets into one run.
Placed_modules place_modules(Platform_arm *plat, const Reserved_images &images,
                             const Contributed_module_list &contributed_modules) {
  q9util_q9mod_info *mbi =
      plat->modules()->construct_mbi(images.module_address, contributed_modules);
  if (mbi->mods_count > Boot_image::max_mbi_entries)
    panic("Too many modules: %u module entries, the module information block holds at most %u",
          mbi->mods_count, Boot_image::max_mbi_entries);
  uint32_t first_node = images.first_node;
  BOOT_ASSERT_AT(plat->current_node() == first_node, 825, "void startup(const char*)");
  Placed_modules placed{mbi, mbi_entry_cmdline(*mbi, 0)};
  regions_list.merge_adjacent();
  return placed;
}

// The node's program; 0 and a warning when the node has none.
uint64_t load_program(Module_provider &mods, const Reserved_images &images, unsigned i,
                      unsigned p) {
  long m = images.node[i].module[p];
  if (m < 0) {
    rt::printf("  WARNING: No %s module for node %d -- setup might not boot!\n",
               node_programs[p].name, images.first_node + i);
    return 0;
  }
  return load_binary(mods.module_view(m, 1), node_programs[p].label, images.node[i].offset[p]);
}

// One node: its kernel configuration, its programs, its kernel options
// page and its kernel info page.
void prepare_node(Platform_arm *plat, const Reserved_images &images, const Placed_modules &placed,
                  const Module_view &kernel_view, unsigned i, q9_kernel_info_t *kip,
                  boot_info_t *boot_info) {
  uint32_t node = images.first_node + i;
  Module_provider &mods = *plat->modules();
  plat->setup_kernel_config(kip);
  boot_info->zorbin_entry = load_program(mods, images, i, zorbin_program);
  boot_info->roottask_entry = load_program(mods, images, i, roottask_program);
  plat->post_module_load(kip);

  Kernel_options_page *kop = find_kernel_options(kernel_view, images.kernel_offset, node, kip);
  apply_kernel_cmdline(placed.kernel_cmdline, kop);
  apply_kernel_uart(kop);
  apply_utest_opts(placed.kernel_cmdline, kip);

  init_kip(kip, boot_info, placed.mbi, &ram_list, &regions_list);
  plat->setup_cpu_release_addr(kop);
  written_for_kernel.note(to_address(kip), q9_kernel_info_t::page_size);
  written_for_kernel.note(to_address(kop), sizeof(Kernel_options_page));
}

// The modules have left the images' targets: the images are loaded, and
// every node that has a kernel info page is prepared. Returns the kernel's
// entry.
uint64_t load_nodes(Platform_arm *plat, const Reserved_images &images,
                    const Placed_modules &placed) {
  boot_info_t boot_info{};
  Module_view kernel_view = plat->modules()->module_view(images.kernel, 1);
  boot_info.kernel_entry = load_binary(kernel_view, "[KERNEL]", images.kernel_offset);

  q9_kernel_info_t *first_kip = find_kip(kernel_view, images.kernel_offset, images.first_node);
  if (!first_kip)
    panic("No KIP found!");

  for (uint32_t i = 0; i < images.num_nodes; ++i) {
    q9_kernel_info_t *kip = first_kip;
    if (i > 0) {
      kip = find_kip(kernel_view, images.kernel_offset, images.first_node + i);
      if (!kip)
        continue;
      if (kip != first_kip)
        copy_version_strings(first_kip, kip);
    }
    prepare_node(plat, images, placed, kernel_view, i, kip, &boot_info);
  }
  return boot_info.kernel_entry;
}

// Sets every byte of RAM that no region of regions_list covers. The stack
// the loader runs on and the firmware's memory are regions (".stack",
// ".firmware") until the hand-off releases them: they keep their bytes.
void preset_free_ram(uint8_t value) {
  for (Region *r = ram_list.begin(); r != ram_list.end(); ++r) {
    uint64_t b = r->begin(), e = r->end();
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

// The free RAM preset if asked for, the loader's own memory and the
// firmware's handed to the kernel as free, the final map, and the entry.
void hand_off(Platform_arm *plat, const Loader_options &options, uint64_t kernel_entry,
              const char *kernel_cmdline) {
  if (options.preset)
    preset_free_ram(options.preset_value);

  release_firmware_memory();
  regions_list.subtract(loader_region());
  regions_list.merge_adjacent();
  regions_list.dump();

  rt::printf("  Starting kernel ");
  print_display_name(kernel_cmdline, "[KERNEL]");
  rt::printf(" at %08lx\n", kernel_entry);
  plat->boot_kernel(kernel_entry);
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
  Loader_options options(cmdline ? cmdline : "");
  if (options.noserial)
    switch_console_off();
  Platform_arm *plat = selected_platform();
  greet(options.wait);

  Contributed_module_list contributed_modules;
  plat->add_contributed_modules(contributed_modules);
  set_up_memory_map(plat, options);

  // A bogus "-modaddr" stops the boot here, once everything already taken
  // is reserved.
  Reserved_images images = reserve_images(plat, options.module_address());
  Placed_modules placed = place_modules(plat, images, contributed_modules);
  uint64_t kernel_entry = load_nodes(plat, images, placed);
  hand_off(plat, options, kernel_entry, placed.kernel_cmdline);
}
