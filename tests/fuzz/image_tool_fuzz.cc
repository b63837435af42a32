// The image tool's readers: a fuzzed module list file (parse_module_list)
// or a fuzzed boot image through everything "list", "verify" and "extract"
// do with it short of writing files: read_image, the listing, verify (which
// unpacks compressed modules in pieces), and for every module the lookup by
// index and by name (also by name only), the file name extract would write
// and its MD5 check; and what "boot" does: the loader's own start-up code on
// the default simulated board (in this process, so that its coverage
// counts), which must end in a verdict.
// Input: a mode byte (even: list file, odd: image), then the file.
//
// The tool answers bad input by throwing bootimage::Error; any other
// exception escapes and is a finding, like a sanitizer report. Time and
// memory must stay proportional to the input (run with -rss_limit_mb=512
// and a time-out).
#include <stdint.h>

#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "bootimage/board_sim/board_sim.h"
#include "bootimage/error.h"
#include "bootimage/image_reader.h"
#include "bootimage/list_command.h"
#include "bootimage/module_list.h"
#include "bootimage/verify.h"

namespace {

// Counts what would be printed, keeps nothing.
class Counting_buffer : public std::streambuf {
public:
  uint64_t bytes = 0;

protected:
  std::streamsize xsputn(const char *, std::streamsize n) override {
    bytes += static_cast<uint64_t>(n);
    return n;
  }
  int overflow(int c) override {
    ++bytes;
    return c;
  }
};

void use_image(const uint8_t *data, size_t size) {
  bootimage::Image_contents c = bootimage::read_image(data, size);
  Counting_buffer printed;
  std::ostream out(&printed);
  bootimage::list_image(c, out, out);
  bootimage::verify(c);
  volatile uint8_t sum = 0;
  for (const bootimage::Image_module &m : c.modules) {
    for (std::string which : {std::to_string(m.index), std::string(m.name.text)}) {
      for (bool by_name : {false, true}) {
        try {
          const bootimage::Image_module &found = bootimage::find_module(c, which, by_name);
          if (found.data && found.size)
            sum = sum + found.data[0] + found.data[found.size - 1];
        } catch (const bootimage::Error &) {
        }
      }
    }
    try {
      bootimage::extract_file_name(m);
    } catch (const bootimage::Error &) {
    }
    bootimage::md5_warning(m);
  }
}

}  // namespace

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
  try {
    use_image(data + 1, size - 1);
  } catch (const bootimage::Error &) {
  }
  bootimage::verify_image(data + 1, size - 1);
  static const board_sim::Board &board = *board_sim::find_board(board_sim::default_board);
  board_sim::simulate_boot(board, data + 1, size - 1);
  return 0;
}
