// The image tool's readers: a fuzzed module list file (parse_module_list)
// or a fuzzed boot image (read_image, as "list" uses it, and verify_image).
// Input: a mode byte (even: list file, odd: image), then the file.
//
// The tool answers bad input by throwing bootimage::Error; any other
// exception escapes and is a finding, like a sanitizer report.
// fuzz-needs: tools/bootimage/image_reader.cc tools/bootimage/verify.cc tools/bootimage/module_list.cc
#include <stdint.h>

#include <string>
#include <vector>

#include "bootimage/error.h"
#include "bootimage/image_reader.h"
#include "bootimage/module_list.h"
#include "bootimage/verify.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0)
    return -1;
  if (data[0] % 2 == 0) {
    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    try {
      bootimage::parse_module_list(text, "/fuzz/modules.list");
    } catch (const bootimage::Error &) {
    }
    return 0;
  }
  std::vector<uint8_t> bytes(data + 1, data + size);
  try {
    bootimage::Image_contents c = bootimage::read_image(bytes);
    for (const bootimage::Image_module &m : c.modules)
      bootimage::find_module(c, std::to_string(m.index));
  } catch (const bootimage::Error &) {
  }
  try {
    bootimage::verify_image(bytes);
  } catch (const bootimage::Error &) {
  }
  return 0;
}
