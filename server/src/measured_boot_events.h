// What the loader measures into the TPM, in the order it measures, before
// it moves or unpacks any module: the loader's command line, then every
// module in image order (its stored bytes, then its command line), then a
// separator into each PCR so that a verifier knows the list is complete.
// The image tool predicts the PCRs from the same list.
#pragma once

#include <stdint.h>

namespace Measured_boot {

// Module bytes go where boot loaders measure the files they load, command
// lines where they measure what they pass on. Users seal to these: they
// stay as they are.
constexpr uint32_t module_pcr = 9;
constexpr uint32_t cmdline_pcr = 12;

// TCG event types.
constexpr uint32_t ev_separator = 0x4;
constexpr uint32_t ev_ipl = 0xd;

enum class Subject { Loader_cmdline, Module_bytes, Module_cmdline, Separator };

struct Event {
  Subject subject;
  uint64_t module;  // the module's index (Module_bytes, Module_cmdline)
  uint32_t pcr;
  uint32_t type;
};

constexpr uint64_t separator_count = 2;  // module_pcr, then cmdline_pcr
constexpr uint64_t event_count(uint64_t modules) { return 1 + 2 * modules + separator_count; }

// Event i (below event_count(modules)) of an image with that many modules.
Event event(uint64_t modules, uint64_t i);

// A separator's data, hashed and logged as it is: four zero bytes, as the
// firmware ends its own measurements.
constexpr uint8_t separator_data[4] = {0, 0, 0, 0};

// The logged description of every event but a separator (which logs its
// data): "bootstrap command line", "module 2 roottask: stored bytes",
// "module 2 roottask: command line". A module name longer than max_name
// bytes is cut there and marked with "...".
constexpr unsigned max_name = 96;
constexpr unsigned max_text = max_name + 64;

// Writes e's description with a NUL into text (max_text + 1 bytes); name:
// the module's stored name, null read as empty. Returns its length.
unsigned describe(const Event &e, const char *name, char *text);

}  // namespace Measured_boot
