// The seed writer: each target's valid inputs, written as one file per seed
// into <seed dir>/<target>/. Seed sources register their targets with a
// static Seeds::Writer.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace Seeds {

class Dir {
public:
  Dir(const std::string &root, const std::string &target);
  void add(const std::string &bytes);
  void add(const std::vector<uint8_t> &bytes) { add(std::string(bytes.begin(), bytes.end())); }

private:
  std::string path;
  unsigned count = 0;
};

struct Writer {
  Writer(const char *target, void (*write)(Dir &));
  const char *target;
  void (*write)(Dir &);
  Writer *next;
};

}  // namespace Seeds
