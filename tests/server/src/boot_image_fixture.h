// A boot image built with the image tool's own code, copied into simulated
// RAM the way firmware loads it, with the image fake pointed at it; a test
// platform whose reboot unwinds to the test, and a console that records.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "boot_modules_header.h"
#include "boot_modules_image_format.h"
#include "boot_modules_image_mode.h"
#include "boot_modules_placement.h"
#include "bootimage/image_writer.h"
#include "fakes/fake_image.h"
#include "fakes/recording_console.h"
#include "fakes/sim_ram.h"
#include "fakes/test_platform.h"
#include "region.h"
#include "tools/bootimage/test_images.h"
#include "uefi/output.h"

namespace boot_image_test {

constexpr uint64_t ram_base = 0x1000000;
constexpr uint64_t ram_size = 0x8000000;  // 16 MiB to 144 MiB
constexpr uint64_t image_base = 0x4000000;
using Fake::reboot_prompt_text;

// A platform that records the addresses it translates (the identity).
class Recording_platform : public Fake::Test_platform {
public:
  uint64_t to_phys(uint64_t a) override {
    to_phys_calls.push_back(a);
    return a;
  }
  uint64_t to_virt(uint64_t a) override {
    to_virt_calls.push_back(a);
    return a;
  }
  std::vector<uint64_t> to_phys_calls, to_virt_calls;
};

class Boot_image_test : public ::testing::Test {
public:
  void SetUp() override {
    Fake::Image_state::get().reset();
    init_ram_list(Region_list::no_bound);
    init_regions_list();
    module_sort_order.count = 0;
    mod_header = nullptr;
    modinfo_end = 0;
  }
  void TearDown() override { Fake::Image_state::get().reset(); }

  // Builds the image (layout only, in the order given), copies it to base
  // and points the image fake at it; the info block is not yet shifted.
  void place(const bootimage::Build_request &request, uint64_t base = image_base) {
    built = bootimage::write_image(nullptr, request);
    this->base = base;
    ASSERT_GE(base, ram_base);
    ASSERT_LE(base + built.bytes.size(), ram_base + ram_size);
    memcpy(ram.ptr(base), built.bytes.data(), built.bytes.size());
    Fake::Image_state::get().base = base;
    Fake::Image_state::get().info_block = ram.ptr(base + built.info_address);
    Fake::Image_state::get().size = built.bytes.size();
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
  uint64_t info_field(unsigned offset) { return Boot_image::le64(info() + offset); }
  uint64_t loader_end() { return info_field(Boot_image::Image_info::loader_end); }
  // Link address of record i in the built image.
  uint64_t record_address(unsigned i) {
    return Boot_image::Header_view(&built.bytes[built.header_address], built.header_address)
        .record(i);
  }
  uint64_t built_field(uint64_t address) { return Boot_image::le64(&built.bytes[address]); }
  // Where the built image put module i's data, at run time.
  uint64_t original_start(unsigned i) {
    uint64_t r = record_address(i);
    return base + Boot_image::Record_view(&built.bytes[r], r).start();
  }

  std::string output() {
    rt::fflush_stdout();
    return capture.lines();
  }

  Fake::Sim_ram ram{ram_base, ram_size};
  Recording_platform platform;
  Fake::Platform_scope scope{&platform};
  Fake::Console_capture capture;
  Boot_modules_image_mode provider;
  bootimage::Built_image built;
  uint64_t base = 0;
};

}  // namespace boot_image_test
