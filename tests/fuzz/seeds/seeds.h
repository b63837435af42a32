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
  // One seed per lead and text: lead, text, tail.
  void add_each(const std::vector<std::string> &texts, const std::vector<std::string> &leads = {""},
                const std::string &tail = "");

private:
  std::string path;
  unsigned count = 0;
};

// One-byte leads (a target's mode or size byte), one per value.
std::vector<std::string> lead_bytes(const std::vector<uint8_t> &values);

struct Writer {
  Writer(const char *target, void (*write)(Dir &));
  const char *target;
  void (*write)(Dir &);
  Writer *next;
};

}  // namespace Seeds
