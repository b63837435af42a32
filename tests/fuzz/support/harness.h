// What every fuzz target shares: one input runs the loader code with a
// platform whose reboot throws (so a fatal error of the loader ends the run
// cleanly), a console that records the output, and fresh region lists.
//
// Only the loader's own fatal path is caught. Everything else stays a
// finding for libFuzzer: sanitizer reports, crashes, an endless wait
// (Fake::Stopped_forever is not caught and terminates), a fatal stop that
// printed no message, and a failed internal assertion unless the target
// names that assertion as the loader's prescribed answer to bad input.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "fakes/recording_console.h"
#include "fakes/test_platform.h"

namespace Fuzz {

class Harness {
public:
  // allowed: the expression texts of assertions that bad input may fail.
  explicit Harness(std::initializer_list<const char *> allowed = {});

  // Runs body for one input; true when it completed, false when the loader
  // stopped through its fatal path.
  template <class Body> bool run(Body &&body) {
    begin();
    try {
      body();
    } catch (const Fake::Rebooted &) {
      end(true);
      return false;
    }
    end(false);
    return true;
  }

  const std::string &output() const { return console.text; }
  Fake::Test_platform platform;

private:
  void begin();
  void end(bool fatal);
  // Aborts with the output when the fatal stop is a finding.
  void check_fatal_stop() const;

  Fake::Recording_console console;
  std::vector<std::string> allowed_assertions;
};

// Prints the output and a reason, then aborts: libFuzzer records the input.
[[noreturn]] void finding(const std::string &reason, const std::string &output);

// Reads an input front to back; past the end it yields zeros.
class Input {
public:
  Input(const uint8_t *data, size_t size) : p(data), left(size) {}
  uint8_t byte() { return left ? (--left, *p++) : 0; }
  uint64_t u64() {
    uint64_t v = 0;
    for (unsigned i = 0; i < 8; ++i)
      v |= uint64_t(byte()) << (8 * i);
    return v;
  }
  // Bytes up to a NUL (consumed, not returned) or the end.
  std::string text() {
    std::string s;
    while (left && *p)
      s.push_back(char(byte()));
    byte();
    return s;
  }
  // What is left, as it stands.
  std::string rest() {
    std::string s(reinterpret_cast<const char *>(p), left);
    p += left;
    left = 0;
    return s;
  }
  size_t remaining() const { return left; }
  const uint8_t *position() const { return p; }

private:
  const uint8_t *p;
  size_t left;
};

}  // namespace Fuzz
