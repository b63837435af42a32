// The platform interface: every machine-dependent decision of the loader,
// the table of built-in platforms and the selection among them.
#pragma once

#include <stdint.h>

class Module_provider;
struct Internal_module_list;
struct q9_kernel_info_t;
struct Kernel_options_page;

enum class EL_Support : uint32_t { EL2 = 0, EL1 = 1, Unknown = 2 };

class Platform_arm {
public:
  // Virtual slots in this order (the destructor takes slots 0 and 1).
  virtual ~Platform_arm() {}
  virtual void init() = 0;
  virtual void setup_memory_map() = 0;
  virtual void post_memory_setup() {}
  virtual Module_provider *modules() = 0;
  virtual bool probe() = 0;
  virtual uint64_t to_phys(uint64_t addr) { return addr; }
  virtual uint64_t to_virt(uint64_t addr) { return addr; }
  virtual uint32_t num_nodes() { return 1; }
  virtual uint32_t first_node() { return 0; }
  virtual uint32_t current_node() { return 0; }
  virtual void reboot();
  virtual void add_internal_modules(Internal_module_list &) {}
  virtual void post_module_load(q9_kernel_info_t *) {}
  virtual void setup_kernel_config(q9_kernel_info_t *kip);
  virtual void setup_cpu_release_addr(Kernel_options_page *kop);
  virtual void add_cpu_boot_region();
  virtual void boot_kernel(uint64_t entry);

  EL_Support kernel_type = EL_Support::Unknown;
};

// The selected platform; null until select_platform finds one.
extern Platform_arm *current_platform;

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
// The current platform's reset; loops forever without one.
[[noreturn]] void platform_reboot();
