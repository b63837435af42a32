/*
 * Builds a boot image, lays it out in simulated RAM and records where it lies, so that loader code
 * can run on it on the host. load() writes the image and hands it to place(), which copies the
 * sections and sets the image state's base, size and info block. reset() renews the loader state,
 * console and platform but keeps the last built image.
 */
#include "fakes/loaded_image_env.h"

#include <string.h>

#include <stdexcept>

#include "boot_modules/image_format.h"
#include "bootimage/loaded_image.h"
#include "bootimage/pe_image.h"
#include "fakes/fake_image.h"
#include "fakes/image_in_memory.h"
#include "uefi/output.h"

namespace Fake {

Loaded_image_env::Loaded_image_env(const Image_layout &layout)
    : layout(layout), ram(layout.ram_base, layout.ram_size) {
  reset();
}

void Loaded_image_env::reset() {
  // Set before the state reset, whose flush may still print here; the capture is emptied only
  // afterwards.
  rt::set_console(&capture.console);
  reset_loader_state();
  // Must follow reset_loader_state(), which clears the workspace and the current platform.
  set_zstd_workspace(zstd_workspace.memory.data());
  capture.console = Recording_console();
  platform = Boot_test_platform();
  platform.provider = &provider;
  platform.probe_result = true;
  current_platform = &platform;
}

const bootimage::Built_image &Loaded_image_env::load(const bootimage::Build_request &request) {
  built = Fake::write_image(nullptr, request);
  place(built, layout.image_base);
  return built;
}

void Loaded_image_env::place(const bootimage::Built_image &image, uint64_t base) {
  const bootimage::Pe_image pe = bootimage::parse_pe(image.bytes, "boot image");
  // An image may end exactly at the end of RAM: by default that is 0x20000000, which leaves
  // 0x1000000 bytes above 0x1f000000.
  if (base < ram.base() || base + pe.size_of_image > ram.end())
    throw std::out_of_range("the boot image does not fit the simulated RAM at its base");
  memset(ram.ptr(base), 0, pe.size_of_image);
  bootimage::Loaded_image(image.bytes.data(), image.bytes.size(), pe).copy_to(ram.ptr(base));
  Image_state &state = Image_state::get();
  state.point_at(base, pe.size_of_image, ram.ptr(base + image.info_address));
  // The loader's sections end where the tool found them end (the loader end
  // it wrote, from the link base): what the linker would tell the loader.
  const uint8_t *info = image.bytes.data() + image.info_address;
  state.sections_size = Le::load(info, Boot_image::Image_info::loader_end) -
                        Le::load(info, Boot_image::Image_info::link_base);
}

std::string Loaded_image_env::output() { return capture.printed(); }

}  // namespace Fake
