// The loader's own options, read once from its command line into one value.
// Reading prints nothing and stops for nothing: a value that cannot be used
// is kept as written, and the step of the boot that uses it reports it,
// where the boot has always reported it.
#pragma once

#include <stdint.h>

// One "-mem=size@address" occurrence that means something: a RAM range, or
// one whose numbers do not fit 64 bits (a warning names it). Occurrences
// with a size of 0 or without the "@" are passed over without a word.
struct Mem_option {
  bool readable;
  uint64_t size, address;  // when readable
  const char *argument;    // the text after "-mem=", for the warning
  int argument_length;     // up to white space
};

// The "-mem=" occurrences in command-line order, each read when the RAM
// list takes it: there may be any number of them, and the loader has no
// heap to hold them all at once.
class Mem_options {
public:
  explicit Mem_options(const char *cmdline);
  // The next occurrence that means something; false after the last.
  bool next(Mem_option *option);

private:
  const char *_next;  // the next "-mem=" to read, or null
};

class Loader_options {
public:
  static constexpr uint64_t default_module_address = 0x01100000;

  explicit Loader_options(const char *cmdline);

  bool noserial;  // "-noserial"
  bool wait;      // "-wait"
  bool preset;    // "-presetmem=": preset free RAM to preset_value
  uint8_t preset_value;
  Mem_options mem;  // "-mem="

  // The RAM list's size bound from "-maxmem=" (none without it); none, with
  // a warning, when its size in bytes does not fit 64 bits.
  uint64_t ram_size_bound() const;
  // The module address from "-modaddr" (or the default), rounded up to a
  // page; stops the boot when the number reads as all ones or would round
  // up past the top.
  uint64_t module_address() const;

private:
  uint64_t _ram_size_bound;
  const char *_maxmem_unfit;  // the "-maxmem=" argument that does not fit, or null
  uint64_t _module_address;
  bool _modaddr_bogus;
  unsigned long _modaddr_value;
};
