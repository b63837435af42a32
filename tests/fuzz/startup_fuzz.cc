// The loader command line: a fuzzed text through startup, a whole boot of a
// fixed boot image (kernel, root pager, root task, a data module) built by
// the image tool's library, so that every option the loader reads
// ("-maxmem=", "-modaddr", "-presetmem=", "-wait", "-noserial", "-mem=")
// acts on a real boot. Input: the command line after "bootstrap" and the
// RAM option "-mem=16M@0x10000000".
//
// "-mem=" in the fuzzed part is refused: it declares RAM, which the loader
// then rightly writes, and the simulation has no RAM beyond its own.
#include <string.h>

#include <string>

#include "boot_modules_header.h"
#include "boot_modules_image_mode.h"
#include "boot_modules_placement.h"
#include "bootimage/image_writer.h"
#include "fakes/boot_test_platform.h"
#include "fakes/elf_writer.h"
#include "fakes/fake_image.h"
#include "fakes/fake_machine.h"
#include "fakes/kernel_fixture.h"
#include "fakes/sim_ram.h"
#include "kernel_options.h"
#include "startup.h"
#include "support/harness.h"

namespace {

constexpr uint64_t ram_base = 0x10000000;
constexpr uint64_t ram_size = 0x1000000;  // 16 MiB, as the fixed "-mem=" says
constexpr uint64_t loader_base = 0x10c00000;
const char fixed_options[] = "bootstrap -mem=16M@0x10000000 ";

Fake::Bytes program(uint64_t base, uint8_t seed) {
  Fake::Elf_writer w;
  w.entry(base + 0x100)
      .load(base, Fake::pattern(0x1234, seed), 0x3000)
      .load(base + 0x4000, Fake::pattern(0x20, seed + 1), 0x1000, 0x1000);
  return w.build();
}

bootimage::Module_input module(Fake::Bytes data, Module_kind kind, const std::string &cmdline) {
  bootimage::Module_input m;
  m.kind = kind;
  m.name = cmdline.substr(0, cmdline.find(' '));
  m.cmdline = cmdline;
  m.data = std::move(data);
  return m;
}

const bootimage::Built_image &boot_image() {
  static const bootimage::Built_image built = [] {
    Fake::Kernel_fixture kernel;
    kernel.kips[0].strings = {"Tolvan test kernel", "abiver:3", "utest_opts=__________"};
    bootimage::Build_request request;
    request.modules = {
        module(kernel.build(), Module_kind::Kernel, "kernel.elf -kmemsize=8192 -utest_opts=ab"),
        module(program(0x10600000, 0x20), Module_kind::Zorbin, "zorbin"),
        module(program(0x10800000, 0x40), Module_kind::Roottask, "roottask config.txt"),
        module(Fake::pattern(0x1801, 0x60), Module_kind::Other, "config.txt")};
    request.image_attributes.date = "2024-08-24 14:48:26 UTC+0000";
    return bootimage::write_image(nullptr, request);
  }();
  return built;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static Fake::Sim_ram ram(ram_base, ram_size);
  static Boot_modules_image_mode provider;
  static Fake::Boot_test_platform platform;
  static Fuzz::Harness harness;

  std::string options(reinterpret_cast<const char *>(data), size);
  options = options.substr(0, options.find('\0'));
  if (options.size() > 1024 || options.find("-mem=") != std::string::npos)
    return -1;
  std::string cmdline = fixed_options + options;

  const bootimage::Built_image &built = boot_image();
  memcpy(ram.ptr(loader_base), built.bytes.data(), built.bytes.size());
  Fake::Image_state &image = Fake::Image_state::get();
  image.reset();
  image.base = loader_base;
  image.size = built.bytes.size();
  image.info_block = ram.ptr(loader_base + built.info_address);
  Fake::Machine::get().reset();
  Fake::Machine::get().set_sysreg(Machine::Sysreg::Current_el, 0x4);
  Fake::Machine::get().set_sysreg(Machine::Sysreg::Midr_el1, 0x410fd034);
  module_sort_order.count = 0;
  mod_header = nullptr;
  modinfo_end = 0;
  kernel_uart_flags = 0;
  platform.provider = &provider;
  platform.booted.clear();
  platform.post_module_loads.clear();

  harness.run([&] {
    current_platform = &platform;
    init_modules_infos();
    startup(cmdline.c_str());
  });
  return 0;
}
