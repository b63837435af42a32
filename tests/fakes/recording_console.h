// A console that records what is written and hands out scripted keys. When
// no key is scripted a key wait is answered with 'y' (answer_key_waits), so
// the reboot prompt of a fatal error does not hang a test; tests of "no key
// available" switch that off.
#pragma once

#include <deque>
#include <string>

#include "uefi/console.h"

namespace Fake {

class Recording_console : public Console {
public:
  bool bring_up(Mmio_register_block *) override { return true; }
  void shut_down() override {}
  bool set_mode(unsigned long, unsigned long) override { return true; }
  int read_char(bool blocking) override;
  int char_ready() override { return !keys.empty() || answer_key_waits; }
  int write(const char *bytes, size_t count, bool) override {
    text.append(bytes, count);
    ++write_calls;
    return static_cast<int>(count);
  }
  bool set_rx_interrupt(bool) override { return false; }

  // The text without the carriage returns the output layer adds.
  std::string lines() const;

  std::string text;
  std::deque<int> keys;
  bool answer_key_waits = true;
  unsigned keys_read = 0;
  unsigned write_calls = 0;
};

// Puts back, when it goes, the console that was current when it was made
// (what is still buffered goes to the console current then): for tests
// whose code installs consoles of its own.
struct Console_restore {
  Console_restore();
  ~Console_restore();
  Console_restore(const Console_restore &) = delete;
  Console_restore &operator=(const Console_restore &) = delete;
  Console *const previous;
};

// Installs a recording console as current_console for its lifetime.
class Console_capture {
public:
  Console_capture();
  Recording_console console;
  std::string lines() const { return console.lines(); }
  // Everything printed so far, the loader's buffered output flushed first
  // (an unterminated last line included).
  std::string printed();

private:
  Console_restore restore;  // after console: gone before it
};

}  // namespace Fake
