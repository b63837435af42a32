// A platform that the test controls. Its reboot throws Fake::Rebooted, so a
// fatal error unwinds back to the test, which then examines the output.
#pragma once

#include <functional>
#include <string>

#include "ARCH-arm64/platform.h"

namespace Fake {

struct Rebooted {};

// What the loader prints on its way to the platform's reboot.
inline const std::string reboot_prompt_text = "\n\e[1mKey press reboots...\e[m\nRebooting.\n\n";

class Test_platform : public Platform_arm {
public:
  void init() override {
    ++init_calls;
    if (on_init)
      on_init();
  }
  void setup_memory_map() override {
    ++setup_memory_map_calls;
    if (on_setup_memory_map)
      on_setup_memory_map();
  }
  Module_provider *modules() override { return provider; }
  bool probe() override {
    ++probe_calls;
    return probe_result;
  }
  void reboot() override {
    ++reboot_calls;
    throw Rebooted{};
  }

  bool probe_result = false;
  unsigned probe_calls = 0, init_calls = 0, reboot_calls = 0, setup_memory_map_calls = 0;
  std::function<void()> on_init, on_setup_memory_map;
  Module_provider *provider = nullptr;
};

// Makes a platform current for its lifetime.
class Platform_scope {
public:
  explicit Platform_scope(Platform_arm *p) : previous(current_platform) { current_platform = p; }
  ~Platform_scope() { current_platform = previous; }

private:
  Platform_arm *previous;
};

}  // namespace Fake
