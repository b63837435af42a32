// The boot image: a fuzzed loader image (info block, module information
// header, records, strings, attribute blocks, payloads) through
// init_modules_infos, reserve_regions, lookup_module, module_view (and the
// attribute lookups of its users) and construct_mbi, in startup's order.
// Input: the image file as the image tool writes it.
//
// The image lies in simulated RAM with everything past its last byte
// poisoned and unmapped memory around it: a record, string or payload the
// loader follows outside the image is a report. The RAM that receives the
// modules and the module information block is separate.
#include <sanitizer/asan_interface.h>
#include <string.h>

#include "boot_modules/attributes.h"
#include "boot_modules/contributed.h"
#include "boot_modules/header.h"
#include "boot_modules/image_format.h"
#include "boot_modules/image_mode.h"
#include "boot_modules/mbi.h"
#include "boot_modules/placement.h"
#include "fakes/contributed_module.h"
#include "fakes/fake_image.h"
#include "fakes/loader_state.h"
#include "fakes/sim_ram.h"
#include "region.h"
#include "rt/string.h"
#include "support/boot_image_input.h"
#include "support/harness.h"

using Fuzz::Boot_image_input;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static Fake::Sim_ram image(Boot_image_input::image_base, Boot_image_input::image_room);
  static Fake::Sim_ram ram(Boot_image_input::ram_base, Boot_image_input::ram_size);
  static Fuzz::Harness harness(
      {"(reinterpret_cast<unsigned long>(mod_header) & 7ul) == 0", "mod_count >= 1"});
  if (size < Boot_image_input::info_offset + Boot_image::Image_info::size ||
      size > Boot_image_input::max_image)
    return -1;

  uint8_t *bytes = image.ptr(Boot_image_input::image_base);
  ASAN_UNPOISON_MEMORY_REGION(bytes, Boot_image_input::image_room);
  memcpy(bytes, data, size);
  ASAN_POISON_MEMORY_REGION(bytes + size, Boot_image_input::image_room - size);

  Fake::reset_loader_state();
  Fake::Image_state &state = Fake::Image_state::get();
  state.point_at(Boot_image_input::image_base, size, bytes + Boot_image_input::info_offset);

  harness.run([&] {
    Boot_modules_image_mode provider;
    init_modules_infos();
    rt::strlen(loader_command_line());

    ram_list.add(Region::start_size(Boot_image_input::ram_base, Boot_image_input::ram_size, ".ram",
                                    Region::Ram));
    uint64_t loader_end = Le::load(state.info_block, Boot_image::Image_info::loader_end);
    regions_list.add(
        Region(Boot_image_input::image_base, loader_end - 1, ".bootstrap", Region::Boot));
    provider.reserve_regions();

    // startup's roles: the kernel of node 0, the root pager and root task
    // of every node; the ELF loader asks each image for "reloc".
    provider.lookup_module(Module_kind::Kernel, 0);
    for (uint32_t node = 0; node < 4; ++node) {
      provider.lookup_module(Module_kind::Zorbin, node);
      provider.lookup_module(Module_kind::Roottask, node);
    }
    uint32_t count = provider.module_count();
    for (uint32_t i = 0; i < count; ++i) {
      Module_view v = provider.module_view(i, 1);
      const uint8_t *value;
      uint64_t length;
      find_attribute(v.attributes, "reloc", 5, &value, &length);
    }

    Fake::Contributed_module fdt(0x1700000, 0x1700100);
    Contributed_module_list list;
    list.push_front(&fdt);
    provider.construct_mbi(Boot_image_input::module_address, list);
  });
  return 0;
}
