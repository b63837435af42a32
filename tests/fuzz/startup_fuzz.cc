// The loader command line: a fuzzed text through startup, a whole boot of a
// fixed boot image (kernel, root pager, root task, a data module) built by
// the image tool's library, so that every option the loader reads
// ("-maxmem=", "-modaddr", "-presetmem=", "-wait", "-noserial", "-mem=")
// acts on a real boot. Input: the command line after "bootstrap" and the
// RAM option "-mem=16M@0x10000000".
//
// "-mem=" in the fuzzed part is refused: it declares RAM, which the loader
// then rightly writes, and the simulation has no RAM beyond its own.
#include <string>

#include "boot_modules/header.h"
#include "boot_modules/image_mode.h"
#include "boot_modules/placement.h"
#include "bootimage/image_writer.h"
#include "fakes/elf_writer.h"
#include "fakes/fake_machine.h"
#include "fakes/image_in_memory.h"
#include "fakes/image_requests.h"
#include "fakes/kernel_fixture.h"
#include "fakes/loaded_image_env.h"
#include "fakes/sim_ram.h"
#include "kernel_options.h"
#include "startup.h"
#include "support/harness.h"

namespace {

constexpr uint64_t ram_base = 0x10000000;
constexpr uint64_t ram_size = 0x1000000;  // 16 MiB, as the fixed "-mem=" says
constexpr uint64_t loader_base = 0x10c00000;
const char fixed_options[] = "bootstrap -mem=16M@0x10000000 ";

const bootimage::Built_image &boot_image() {
  static const bootimage::Built_image built = [] {
    Fake::Kernel_fixture kernel;
    kernel.kips[0].strings = {"Tolvan test kernel", "abiver:3", "utest_opts=__________"};
    return Fake::write_image(
        nullptr,
        Fake::request(
            {Fake::module(Module_kind::Kernel, "kernel.elf", kernel.build(),
                          "-kmemsize=8192 -utest_opts=ab"),
             Fake::module(Module_kind::Zorbin, "zorbin", Fake::program(0x10600000, 0x20)),
             Fake::module(Module_kind::Roottask, "roottask", Fake::program(0x10800000, 0x40),
                          "config.txt"),
             Fake::module(Module_kind::Other, "config.txt", Fake::pattern(0x1801, 0x60))}));
  }();
  return built;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static Fake::Loaded_image_env env({ram_base, ram_size, loader_base});
  static Fuzz::Harness harness;

  std::string options(reinterpret_cast<const char *>(data), size);
  options = options.substr(0, options.find('\0'));
  if (options.size() > 1024 || options.find("-mem=") != std::string::npos)
    return -1;
  std::string cmdline = fixed_options + options;

  env.reset();
  Fake::Machine::get().set_sysreg(Machine::Sysreg::Current_el, 0x4);
  Fake::Machine::get().set_sysreg(Machine::Sysreg::Midr_el1, 0x410fd034);
  env.place(boot_image(), loader_base);

  harness.run([&] {
    current_platform = &env.platform;
    init_modules_infos();
    startup(cmdline.c_str());
  });
  return 0;
}
