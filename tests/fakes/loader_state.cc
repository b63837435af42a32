#include "fakes/loader_state.h"

#include <new>

#include "ARCH-arm64/platform.h"
#include "boards/platform_rpi.h"
#include "boards/platform_rpi5.h"
#include "boot_modules/image_state.h"
#include "boot_modules/placement.h"
#include "decompress.h"
#include "fakes/fake_image.h"
#include "fakes/fake_machine.h"
#include "kernel_options.h"
#include "kip.h"
#include "region.h"
#include "uefi/efi_console.h"
#include "uefi/efi_support.h"
#include "uefi/output.h"
#include "written_ranges.h"

namespace Fake {
namespace {

// The built-in table as the loader starts with it (a test may swap it).
// platform_table is constant-initialised, so it is set before this.
Platform_arm *const *const builtin_platform_table = platform_table;
const unsigned builtin_platform_table_size = platform_table_size;

// An object with static storage made again as at start: its constructor
// runs afresh, so members that point into the object itself (the device
// tree module of platform_rpi5) point at the right place again.
template <class T> void make_anew(T &object) {
  object.~T();
  new (&object) T();
}

}  // namespace

void reset_loader_state() {
  rt::fflush_stdout();
  rt::error_number = 0;

  init_ram_list(Region_list::no_bound);
  init_regions_list();
  forget_image_state();
  module_sort_order.count = 0;
  written_for_kernel.clear();
  kernel_uart = Kernel_uart();
  kernel_uart_flags = 0;
  kernel_records = Kernel_records();

  for (uint64_t &arg : boot_args)
    arg = 0;
  current_platform = nullptr;
  platform_table = builtin_platform_table;
  platform_table_size = builtin_platform_table_size;
  make_anew(platform_rpi);
  make_anew(platform_rpi5);
  efi_support = Efi_support();
  set_zstd_workspace(nullptr);
  make_anew(efi_console);

  Image_state::get().reset();
  Machine::get().reset();
}

}  // namespace Fake
