// The loader's world on the host: simulated RAM, a boot image built with the
// image tool's library and copied into that RAM where firmware would have
// loaded the loader, the image fake pointed at it, every loader global
// reset, a test platform made current whose provider reads the image, and a
// console that records. Whole-boot tests, the image-mode tests, fuzz
// targets and benchmarks all start from it, so a new global is reset in one
// place (loader_state.h).
#pragma once

#include <stdint.h>

#include <string>

#include "boot_modules/image_mode.h"
#include "bootimage/image_writer.h"
#include "fakes/boot_test_platform.h"
#include "fakes/loader_state.h"
#include "fakes/recording_console.h"
#include "fakes/sim_ram.h"
#include "fakes/zstd_workspace.h"

namespace Fake {

struct Image_layout {
  uint64_t ram_base = 0x10000000;
  uint64_t ram_size = 0x10000000;    // 256 MiB
  uint64_t image_base = 0x1f000000;  // where the firmware loaded the loader
};

class Loaded_image_env {
public:
  explicit Loaded_image_env(const Image_layout &layout = Image_layout());
  Loaded_image_env(const Loaded_image_env &) = delete;
  Loaded_image_env &operator=(const Loaded_image_env &) = delete;

  // A fresh loader again, for the next case of a test: the console back to
  // the capture and emptied, every loader global and the fake machine reset
  // (reset_loader_state), and a fresh platform record, current again, whose
  // provider is the image's.
  void reset();

  // Builds the request's layout as given (bootimage::write_image: the tool's
  // own checks are not made, so a test may build what the tool refuses) and
  // places it at the image base.
  const bootimage::Built_image &load(const bootimage::Build_request &request);
  // Loads image to base in RAM as firmware does (its sections at their
  // addresses, the rest zero-filled) and points the image fake at it (the
  // size the firmware reports: SizeOfImage; the loader's sections: up to the
  // loader end the tool wrote); its info block is left as the firmware loads
  // it (init_modules_infos shifts it).
  void place(const bootimage::Built_image &image, uint64_t base);

  // What the console showed so far, without the carriage returns.
  std::string output();

  const Image_layout layout;
  Loader_state_reset state_reset;  // first: made before and undone after the rest
  Sim_ram ram;
  Boot_test_platform platform;
  Platform_scope scope{&platform};
  Console_capture capture;
  Boot_modules_image_mode provider;
  // Where the loader would take firmware pages: this env has no firmware.
  // reset() hands it over again; a test of the firmware's pages takes it
  // back with set_zstd_workspace(nullptr).
  Zstd_workspace zstd_workspace;
  bootimage::Built_image built;  // what load built
};

}  // namespace Fake
