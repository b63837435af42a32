// The image-mode tests' fixture: a boot image built with the image tool's
// own code, placed in simulated RAM as firmware loads it (the loaded-image
// environment), with helpers that read the image's info block and records.
#pragma once

#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "boot_modules/header.h"
#include "boot_modules/image_format.h"
#include "boot_modules/image_mode.h"
#include "boot_modules/placement.h"
#include "bootimage/image_writer.h"
#include "fakes/fake_image.h"
#include "fakes/image_in_memory.h"
#include "fakes/image_requests.h"
#include "fakes/loaded_image_env.h"
#include "fakes/recording_console.h"
#include "fakes/sim_ram.h"
#include "fakes/test_platform.h"
#include "region.h"

namespace boot_image_test {

constexpr uint64_t ram_base = 0x1000000;
constexpr uint64_t ram_size = 0x8000000;  // 16 MiB to 144 MiB
constexpr uint64_t image_base = 0x4000000;
using Fake::boot_trio;
using Fake::module;
using Fake::pattern;
using Fake::reboot_prompt_text;
using Fake::request;

// Kernel 0x1234, root pager 0x800, root task 0x2001 and a 0x1001-byte data
// module "config.txt" with the given attributes: back to back in the image,
// each on its own pages.
inline std::vector<bootimage::Module_input> four_modules(
    bootimage::Attribute_store data_attributes = {}) {
  auto mods = boot_trio();
  mods.push_back(
      module(Module_kind::Other, "config.txt", pattern(0x1001, 9), "", std::move(data_attributes)));
  return mods;
}

class Boot_image_test : public ::testing::Test, public Fake::Loaded_image_env {
public:
  Boot_image_test() : Loaded_image_env({ram_base, ram_size, image_base}) {}
  // Also what a table-driven test calls between its cases.
  void SetUp() override { reset(); }

  // Builds the image (layout only, in the order given), copies it to base
  // and points the image fake at it; the info block is not yet shifted.
  void place(const bootimage::Build_request &request, uint64_t base = image_base) {
    built = Fake::write_image(nullptr, request);
    this->base = base;
    Loaded_image_env::place(built, base);
  }
  // place, init_modules_infos, the RAM list and the regions as startup
  // leaves them before the images are scanned: the loader and the module
  // information reserved.
  void load(const bootimage::Build_request &request, uint64_t base = image_base) {
    place(request, base);
    start();
  }
  void start() {
    init_modules_infos();
    ram_list.add(Region::start_size(ram_base, ram_size, ".ram", Region::Ram));
    regions_list.add(Region::start_size(base, loader_end() - base, ".bootstrap", Region::Boot));
    provider.reserve_regions();
  }

  uint8_t *info() { return Fake::Image_state::get().info_block; }
  uint64_t info_field(Le::Field field) { return Le::load(info(), field); }
  uint64_t loader_end() { return info_field(Boot_image::Image_info::loader_end); }
  // Link address of record i in the built image.
  uint64_t record_address(unsigned i) {
    return Boot_image::Header_view(&built.bytes[built.file_offset(built.header_address)],
                                   built.header_address)
        .record(i);
  }
  // A field of the built image's structure at address (a record's or the
  // header's link address).
  uint64_t built_field(uint64_t address, Le::Field field) {
    return Le::load(&built.bytes[built.file_offset(address)], field);
  }
  // The placed image's header and record i in simulated RAM, for a test to
  // change a field before the loader reads it.
  uint8_t *placed_header() { return ram.ptr(base + built.header_address); }
  uint8_t *placed_record(unsigned i) { return ram.ptr(base + record_address(i)); }
  // How many bytes module i's placed record says are stored.
  uint64_t stored_size(unsigned i) {
    return Le::load(placed_record(i), Boot_image::Modinfo_record::size);
  }
  // Moves module i's stored bytes from where the built image put them to
  // the run-time address to, and points its placed record there.
  void move_stored(unsigned i, uint64_t to) {
    memmove(ram.ptr(to), ram.ptr(original_start(i)), stored_size(i));
    Le::store(placed_record(i), Boot_image::Modinfo_record::start_offset,
              to - (base + record_address(i)));
  }
  // Where the built image put module i's data, at run time.
  uint64_t original_start(unsigned i) {
    uint64_t r = record_address(i);
    return base + Boot_image::Record_view(&built.bytes[built.file_offset(r)], r).start();
  }

  uint64_t base = 0;
};

}  // namespace boot_image_test
