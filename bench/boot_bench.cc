// A whole boot as the host tests run it: a boot image built with the image
// tool's library is copied into simulated RAM where firmware would have
// loaded it, and startup runs from the loader command line to the kernel
// hand-off: the platform's own, which prepares the caches for the kernel
// (through the fake machine layer) and calls the entry, where the run ends.
// Only startup is timed; putting the image back in place before each run is
// not (that is the firmware's work).
#include "boot_bench.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ARCH-arm64/kernel_entry_caches.h"
#include "boot_modules/header.h"
#include "boot_modules/image_format.h"
#include "boot_modules/image_mode.h"
#include "boot_modules/image_state.h"
#include "boot_modules/placement.h"
#include "bootimage/image_writer.h"
#include "decompress_bench.h"
#include "elf_loader.h"
#include "fakes/elf_writer.h"
#include "fakes/fake_machine.h"
#include "fakes/image_in_memory.h"
#include "fakes/image_requests.h"
#include "fakes/loaded_image_env.h"
#include "kernel_options.h"
#include "region.h"
#include "startup.h"
#include "timing.h"
#include "uefi/output.h"
#include "written_ranges.h"

namespace bench {
namespace {

using Fake::Bytes;

// Thrown by the fake machine at the kernel entry, to end the run there.
struct Kernel_entered {};

// 1 GiB of simulated RAM. The image sits in its upper half, the modules
// move to its start, the three programs are linked near its end.
constexpr uint64_t ram_base = 0x10000000, ram_size = 0x40000000;
constexpr uint64_t loader_base = 0x30000000;
constexpr uint64_t kernel_base = 0x48000000, zorbin_base = 0x4a000000, roottask_base = 0x4c000000;
const char *const boot_cmdline = "bootstrap -mem=1G@0x10000000 -modaddr 0x01100000";

constexpr uint64_t data_bytes = 256u << 20;
constexpr uint64_t kernel_code = 2u << 20, program_code = 1u << 20, program_bss = 1u << 20;

Bytes noise(size_t n, uint64_t seed) {
  Bytes b(n);
  uint64_t x = seed * 0x9e3779b97f4a7c15ull + 1;
  for (size_t i = 0; i < n; i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    memcpy(&b[i], &x, n - i < 8 ? n - i : 8);
  }
  return b;
}

// The kernel: code, one kernel info page and the kernel options page in one
// load segment, with the headers that point at them, and some zero fill.
Bytes kernel_image() {
  Bytes data = noise(kernel_code, 1);
  Bytes kip = Fake::kip_page({});
  data.insert(data.end(), kip.begin(), kip.end());
  Bytes opts(0x1000, 0);
  Bytes rec = Fake::options_record(0);
  std::copy(rec.begin(), rec.end(), opts.begin());
  data.insert(data.end(), opts.begin(), opts.end());
  uint64_t size = data.size();
  Fake::Elf_writer w;
  w.entry(kernel_base + 0x80)
      .load(kernel_base, std::move(data), size + program_bss, 0x200000)
      .header(Fake::pt_kip, kernel_base + kernel_code, 0x1000)
      .header(Fake::pt_kernel_options, kernel_base + kernel_code + 0x1000, 192);
  return w.build();
}

// A root pager or root task: code and data, then zero fill.
Bytes program_image(uint64_t base, uint64_t seed) {
  Fake::Elf_writer w;
  w.entry(base + 0x100).load(base, noise(program_code, seed), program_code + program_bss);
  return w.build();
}

// One boot image and the simulated machine that boots it.
class Boot_scene {
public:
  // count: modules in the image, the three programs included; the data
  // modules share data_bytes (page multiples, the last takes the rest).
  explicit Boot_scene(unsigned count, const Bytes *data = nullptr, const char *compress = "") {
    using Fake::module;
    bootimage::Build_request request =
        Fake::request({module(Module_kind::Kernel, "kernel.elf", kernel_image()),
                       module(Module_kind::Zorbin, "zorbin", program_image(zorbin_base, 2)),
                       module(Module_kind::Roottask, "roottask", program_image(roottask_base, 3))},
                      boot_cmdline);
    request.compress = compress;
    const unsigned data_count = count - 3;
    const uint64_t each = data_bytes / data_count & ~0xfffull;
    for (unsigned i = 0; i < data_count; ++i) {
      uint64_t size = i + 1 < data_count ? each : data_bytes - each * (data_count - 1);
      char name[32];
      snprintf(name, sizeof name, "data%03u.bin", i);
      // Given data: cut after cut of it, round and round.
      Bytes bytes = data ? Bytes(size) : noise(size, 10 + i);
      for (uint64_t k = 0, n; data && k < size; k += n) {
        uint64_t at = (each * i + k) % data->size();
        n = std::min<uint64_t>(size - k, data->size() - at);
        memcpy(&bytes[k], data->data() + at, n);
      }
      request.modules.push_back(module(Module_kind::Other, name, bytes));
    }
    for (const auto &m : request.modules)
      module_bytes += m.data.size();
    last_module = request.modules.back().data;
    segment_bytes = kernel_code + 0x2000 + 2 * program_code;
    built = Fake::build_image(nullptr, request);
    if (loader_base + built.bytes.size() > kernel_base) {
      fprintf(stderr, "boot bench: the image does not fit below the kernel\n");
      exit(1);
    }
  }

  // The state a fresh loader starts with, and what the firmware did before
  // the loader ran: the image in place, its info block not yet shifted.
  void load() {
    env.reset();
    env.platform.enter_kernel = true;
    env.place(built, loader_base);
    Fake::Machine::get().set_sysreg(Machine::Sysreg::Current_el, 0x4);
    Fake::Machine::get().set_sysreg(Machine::Sysreg::Midr_el1, 0x410fd034);
    Fake::Machine::get().entry_handler = [](uint64_t) { throw Kernel_entered{}; };
    init_modules_infos();
  }

  // The boot; stops the program with its output when it does not reach the
  // kernel hand-off.
  void boot() {
    bool rebooted = false;
    try {
      startup(loader_command_line());
    } catch (const Fake::Rebooted &) {
      rebooted = true;
    } catch (const Kernel_entered &) {
    }
    rt::fflush_stdout();
    if (rebooted || env.platform.booted.size() != 1) {
      fprintf(stderr, "boot bench: the boot failed:\n%s\n", env.capture.lines().c_str());
      exit(1);
    }
  }

  // The last data module must be in its new place, byte for byte.
  bool moved_intact() {
    using Boot_image::Header_view;
    using Boot_image::Record_view;
    Header_view header(&built.bytes[built.file_offset(built.header_address)], built.header_address);
    const unsigned last = static_cast<unsigned>(header.module_count()) - 1;
    const uint64_t r = header.record(last);
    Record_view built_record(&built.bytes[built.file_offset(r)], r);
    const uint64_t old_start = built_record.start();
    Record_view now = module_record_view(last);
    return now.start() != loader_base + old_start &&
           memcmp(reinterpret_cast<const void *>(now.start()), last_module.data(),
                  last_module.size()) == 0;
  }

  // The limit: the same number of bytes moved once by the host C library,
  // from the image's module area to where the modules go.
  void limit_move() {
    memmove(env.ram.ptr(ram_base + 0x1000), env.ram.ptr(loader_base + built.module_area_address),
            bytes_to_move());
  }

  uint64_t bytes_to_move() const { return module_bytes + segment_bytes; }

  uint64_t module_bytes = 0, segment_bytes = 0;
  Bytes last_module;  // as the kernel must find it
  bootimage::Built_image built;
  Fake::Loaded_image_env env{{ram_base, ram_size, loader_base}};
};

// One boot of the scene from a fresh load, timed; the first round of a
// group also checks that the modules arrived intact.
double timed_boot(Boot_scene &scene, bool check) {
  scene.load();
  double t0 = now();
  scene.boot();
  double t1 = now();
  if (check && !scene.moved_intact()) {
    fprintf(stderr, "boot bench: a module did not arrive intact\n");
    exit(1);
  }
  return t1 - t0;
}

// The cache maintenance of the hand-off alone, over what a boot of the
// scene wrote. On the host the machine layer is the fake, which records
// one event per range instead of cleaning lines: this is the cost of the
// loader's own part, not of the cleaning.
void run_entry_caches_figures(unsigned reps) {
  printf(
      "  Cache maintenance before the entry (included above), alone, over what the boot\n"
      "  wrote; the fake machine layer records one event per range:\n");
  printf("  %-8s %8s %14s %11s\n", "modules", "ranges", "bytes written", "time");
  for (unsigned count : {4u, 127u}) {
    auto scene = std::make_unique<Boot_scene>(count);
    scene->load();
    scene->boot();
    const Written_ranges written = written_for_kernel;
    uint64_t bytes = 0;
    for (const Written_ranges::Range &r : written)
      bytes += r.last - r.first + 1;
    double t = median_time(reps, [&] {
      Fake::Machine::get().events.clear();
      prepare_caches_for_kernel(written);
    });
    printf("  %-8u %8u %14s %11s\n", count, written.count(), format_size(bytes).c_str(),
           format_time(t).c_str());
  }
}

}  // namespace

void run_boot_group(unsigned reps) {
  print_group("1. Boot cost on the host: startup against one libc memmove of the same bytes", reps);
  printf(
      "  256 MiB of data modules and the kernel, root pager and root task with %s of\n"
      "  segments (and %s of zero fill) in %s of simulated RAM; \"-mem=\" RAM.\n",
      format_size(kernel_code + 0x2000 + 2 * program_code).c_str(),
      format_size(3 * program_bss).c_str(), format_size(ram_size).c_str());
  printf("  %-8s %12s %11s %11s %11s %7s\n", "modules", "bytes moved", "startup", "memmove",
         "startup rate", "ratio");
  // 127 is the most one image holds (128 entries, one kept for the device tree).
  for (unsigned count : {4u, 16u, 64u, 127u}) {
    auto scene = std::make_unique<Boot_scene>(count);
    std::vector<double> boots, moves;
    for (unsigned i = 0; i <= reps; ++i) {
      double boot_time = timed_boot(*scene, i == 0);
      scene->load();
      double t2 = now();
      scene->limit_move();
      clobber();
      double t3 = now();
      if (i > 0) {  // the first round warms up
        boots.push_back(boot_time);
        moves.push_back(t3 - t2);
      }
    }
    double b = median(boots), m = median(moves);
    printf("  %-8u %12s %11s %11s %11s %7.2f\n", count, format_size(scene->bytes_to_move()).c_str(),
           format_time(b).c_str(), format_time(m).c_str(),
           format_rate(static_cast<double>(scene->bytes_to_move()), b).c_str(), b / m);
  }
  run_entry_caches_figures(reps);
}

void run_compressed_boot_group(unsigned reps) {
  print_group("7a. Compressed modules on the host: whole boots, compressed against plain", reps);
  // The system data of the board part, 32 MiB, round and round in 16 modules.
  Bytes data = realistic_data(16u << 20, 8u << 20, 8u << 20);
  printf(
      "  256 MiB of data in 16 modules: AArch64 ELF files, headers and random bytes "
      "(16:8:8),\n  and the three programs; image built with the tool's library "
      "(not timed).\n");
  printf("  %-9s %12s %6s %11s %11s %6s %13s\n", "stored", "image", "size", "fastest", "startup",
         "time", "kernel bytes/s");
  double plain_time = 0, plain_size = 0;
  for (const char *compress : {"", "zstd", "lz4"}) {
    auto scene = std::make_unique<Boot_scene>(19, &data, compress);
    std::vector<double> boots;
    for (unsigned i = 0; i <= reps; ++i) {
      double boot_time = timed_boot(*scene, i == 0);
      if (i > 0)
        boots.push_back(boot_time);
    }
    double b = median(boots), size = static_cast<double>(scene->built.bytes.size());
    double fastest = *std::min_element(boots.begin(), boots.end());
    if (!*compress) {
      plain_time = b;
      plain_size = size;
    }
    printf("  %-9s %12s %6.2f %11s %11s %6.2f %13s\n", *compress ? compress : "plain",
           format_size(scene->built.bytes.size()).c_str(), size / plain_size,
           format_time(fastest).c_str(), format_time(b).c_str(), b / plain_time,
           format_rate(static_cast<double>(scene->bytes_to_move()), b).c_str());
  }
  printf(
      "  (startup: the median; size and time: over the plain image's; the host reads no\n"
      "   card, so here the unpacking is all cost: what it saves is the firmware's\n"
      "   reading, part b)\n");
}

namespace {

// A thread whose stack is ours: filled with a pattern before, scanned after.
struct Stack_probe {
  static constexpr size_t size = 1u << 20;
  static constexpr uint8_t fill = 0x5c;
  Boot_scene *scene;
  uint8_t *stack;
  uintptr_t entry_sp = 0;

  static void *run(void *arg) {
    auto *p = static_cast<Stack_probe *>(arg);
    p->entry_sp = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    p->scene->boot();
    return nullptr;
  }
};

}  // namespace

uint64_t boot_stack_high_water() {
  Boot_scene scene(16);
  scene.load();
  Stack_probe probe{&scene, nullptr};
  void *mem =
      mmap(nullptr, Stack_probe::size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED)
    return 0;
  probe.stack = static_cast<uint8_t *>(mem);
  memset(probe.stack, Stack_probe::fill, Stack_probe::size);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstack(&attr, probe.stack, Stack_probe::size);
  pthread_t thread;
  if (pthread_create(&thread, &attr, Stack_probe::run, &probe) != 0)
    return 0;
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  size_t lowest = 0;
  while (lowest < Stack_probe::size && probe.stack[lowest] == Stack_probe::fill)
    ++lowest;
  uint64_t used = probe.entry_sp - reinterpret_cast<uintptr_t>(probe.stack + lowest);
  munmap(mem, Stack_probe::size);
  return used;
}

}  // namespace bench
