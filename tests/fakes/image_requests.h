// What tests hand the image tool's library to build a boot image: modules
// with a name, arguments and attributes, the usual three programs, and a
// request with a fixed date so that images are the same from run to run.
#pragma once

#include <string>
#include <vector>

#include "boot_modules/image_format.h"
#include "bootimage/image_writer.h"
#include "fakes/elf_writer.h"

namespace Fake {

// The module's command line is its name, then args when given.
inline bootimage::Module_input module(Module_kind kind, const std::string &name, Bytes data,
                                      const std::string &args = "",
                                      bootimage::Attribute_store attributes = {}) {
  bootimage::Module_input m;
  m.kind = kind;
  m.name = name;
  m.cmdline = args.empty() ? name : name + " " + args;
  m.data = std::move(data);
  m.attributes = std::move(attributes);
  return m;
}

// Kernel, root pager and root task with small ELF images.
inline std::vector<bootimage::Module_input> boot_trio() {
  return {module(Module_kind::Kernel, "test_kernel", tiny_elf(0x1234, 1), "-serial_esc"),
          module(Module_kind::Zorbin, "zorbin", tiny_elf(0x800, 2)),
          module(Module_kind::Roottask, "roottask", tiny_elf(0x2001, 3), "config.txt")};
}

inline bootimage::Build_request request(
    std::vector<bootimage::Module_input> modules,
    const std::string &loader_cmdline = bootimage::default_loader_cmdline) {
  bootimage::Build_request r;
  r.loader_cmdline = loader_cmdline;
  r.modules = std::move(modules);
  r.image_attributes.date = "2024-08-24 14:48:26 UTC+0000";
  return r;
}

}  // namespace Fake
