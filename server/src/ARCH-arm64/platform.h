// The platform interface: every machine-dependent decision of the loader,
// the table of built-in platforms and the selection among them.
#pragma once

#include <stdint.h>

class Module_provider;
struct Contributed_module_list;
struct q9_kernel_info_t;
struct Kernel_options_page;

enum class EL_Support : uint32_t { EL2 = 0, EL1 = 1, Unknown = 2 };

// What a board port supplies. The operations fall into four groups, marked
// on each declaration below; the declarations keep the order of the virtual
// slots (the destructor takes slots 0 and 1), so the groups interleave:
//
//   [mandatory]  pure, every board supplies it:
//                init, setup_memory_map, modules, probe
//   [reset]      has a default that only stops the loader; a board that can
//                reset its machine supplies its own: reboot
//   [optional]   defaults for a board with one node, its addresses physical,
//                nothing of its own to add or to do after a step:
//                post_memory_setup, to_phys, to_virt, num_nodes, first_node,
//                current_node, add_contributed_modules, post_module_load
//   [arm64]      the common ARM64 kernel set-up and hand-off (platform_kernel.cc),
//                which a board may replace where its machine differs:
//                setup_kernel_config, setup_cpu_release_addr,
//                add_cpu_boot_region, boot_kernel
class Platform_arm {
public:
  virtual ~Platform_arm() {}
  // [mandatory] Once, right after selection: the console and kernel_uart.
  virtual void init() = 0;
  // [mandatory] Fills ram_list, may reserve in regions_list; not called when
  // "-mem=" gave the RAM.
  virtual void setup_memory_map() = 0;
  // [optional] After the RAM map has been set up and printed.
  virtual void post_memory_setup() {}
  // [mandatory] The provider of the boot modules.
  virtual Module_provider *modules() = 0;
  // [mandatory] True when this board is the machine; no side effects.
  virtual bool probe() = 0;
  // [optional] Loader address to physical address and back.
  virtual uint64_t to_phys(uint64_t addr) { return addr; }
  virtual uint64_t to_virt(uint64_t addr) { return addr; }
  // [optional] The nodes kernels are prepared for, and the one running.
  virtual uint32_t num_nodes() { return 1; }
  virtual uint32_t first_node() { return 0; }
  virtual uint32_t current_node() { return 0; }
  // [reset] Resets the machine; the default loops forever.
  virtual void reboot();
  // [optional] Modules of the board's own for the root task (e.g. ".fdt").
  virtual void add_contributed_modules(Contributed_module_list &) {}
  // [optional] Per node, after the root pager and root task are loaded.
  virtual void post_module_load(q9_kernel_info_t *) {}
  // [arm64] Kernel type, CPU identification block, exception level check.
  virtual void setup_kernel_config(q9_kernel_info_t *kip);
  // [arm64] Where secondary CPUs wait for their release.
  virtual void setup_cpu_release_addr(Kernel_options_page *kop);
  // [arm64] Reserves the loader's own CPU boot code (there is none).
  virtual void add_cpu_boot_region();
  // [arm64] Enters the kernel; does not return.
  virtual void boot_kernel(uint64_t entry);

  EL_Support kernel_type = EL_Support::Unknown;
};

// The selected platform; null until select_platform finds one.
extern Platform_arm *current_platform;

// The current platform's to_phys and to_virt, the only way the loader
// translates addresses; the identity while no platform is selected (the
// module information is located before startup stops for want of one).
uint64_t platform_to_phys(uint64_t addr);
uint64_t platform_to_virt(uint64_t addr);

// The built-in platforms in probe order; null entries are skipped.
extern Platform_arm *const *platform_table;
extern unsigned platform_table_size;

// Boot argument registers x0..x3 of a boot environment that hands over a
// device tree; a UEFI start leaves them zero.
extern uint64_t boot_args[4];

// The first platform of the table whose probe answers true becomes
// current_platform (before its init runs, so a fatal error in init reaches
// its reboot) and is initialised; none: current_platform stays null.
void select_platform(Platform_arm *const *table, unsigned count);
// select_platform over platform_table.
void select_platform();
