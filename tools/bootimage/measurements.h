// The loader's measurements of an image (measured_boot_events.h), worked out
// by the tool itself, and the PCR values they lead to: what a TPM holds when
// the kernel starts, if the PCRs start from their reset value (all zeros)
// and the firmware extends neither of them.
#pragma once

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "bootimage/image_reader.h"
#include "measured_boot_events.h"

namespace bootimage {

// A PCR bank the tool can predict: "sha1", "sha256", "sha384", "sha512";
// Error for any other name.
struct Hash_bank {
  std::string name;
  unsigned digest_size;
};
Hash_bank hash_bank(const std::string &name);

std::vector<uint8_t> digest(const Hash_bank &bank, const uint8_t *data, size_t size);

struct Predicted_event {
  Measured_boot::Event event;
  std::string description;      // "" for a separator
  std::vector<uint8_t> logged;  // the event data the firmware's log holds
  std::vector<uint8_t> digest;  // of the measured bytes, in the bank
};

// In the loader's order. Error when a module's stored bytes or a command
// line cannot be read (the loader refuses such an image before it measures).
std::vector<Predicted_event> predict_events(const Image_contents &image, const Hash_bank &bank);

// Each PCR the events extend, from zeros: new = H(old || digest).
std::map<uint32_t, std::vector<uint8_t>> predict_pcrs(const std::vector<Predicted_event> &events,
                                                      const Hash_bank &bank);

std::string hex(const std::vector<uint8_t> &bytes);

}  // namespace bootimage
