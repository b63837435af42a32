// The test kernel's own command line (the command line of the first module
// information block entry): what the loader must have derived from it for
// the kernel options page and the "utest_opts=" placeholder, and the
// "test:" words that tell the kernel how the loader was started.
//
// test:mods=N       the boot image has N modules (module information entries)
// test:maxmem=N     the loader ran with "-maxmem=N" (MiB)
// test:preset=V     the loader ran with "-presetmem=V"
// test:noserial     the loader ran with "-noserial"
// test:modaddr=A    the loader's module address (default 0x01100000)
// test:ram=A+S      the RAM the loader must report is S bytes from A (it ran
//                   with "-mem="), not the board's
// test:board_ram=A+S the machine has S bytes of RAM from A: what the tree
//                   it hands on (".fdt") must say
// test:roottask=N   the root task's file is module entry N (default 2); the
//                   entries of kind 3 before it are root tasks for other
//                   nodes, which the loader keeps as modules
#pragma once
#include <stdint.h>

#include "kip_layout.h"

namespace kernel {

struct Expected_options {
  uint32_t flags = 0;
  // " -kmemsize", " -tbuf_entries", " -out_buf" in that order.
  bool has_value[3] = {};
  uint32_t value[3] = {};
  bool has_kmon_cmd = false;
  char kmon_cmd[OPT_KMON_CMD_SIZE] = {};
};

struct Test_words {
  bool has_mods = false;
  unsigned mods = 0;
  uint64_t maxmem_bytes = ~uint64_t(0);
  bool has_preset = false;
  uint8_t preset = 0;
  bool noserial = false;
  uint64_t modaddr = 0x01100000;
  unsigned roottask = 2;  // module entry of the root task's file
  bool has_ram = false;
  uint64_t ram_first = 0, ram_last = 0;
  bool has_board_ram = false;
  uint64_t board_ram_first = 0, board_ram_last = 0;
};

constexpr uint32_t uart_flags = 0x100000 | 0x200000 | 0x400000;

Test_words read_test_words(const char *cmdline);

// The options page flags and fields that the kernel command line asks for,
// plus what the platform and the loader's own options add.
Expected_options expected_options(const char *cmdline, const Test_words &words);

// Writes into placeholder (room characters, as the image holds them) what
// "-utest_opts=" on the command line puts there. Returns false when the
// argument is longer than the room (the loader truncates it).
bool expected_utest(const char *cmdline, char *placeholder, unsigned room);

}  // namespace kernel
