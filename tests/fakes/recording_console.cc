/*
 * Replays scripted keys, captures printed text, and swaps the current console in and back out.
 */
#include "fakes/recording_console.h"

#include "uefi/output.h"

namespace Fake {

int Recording_console::read_char(bool) {
  if (!keys.empty()) {
    int c = keys.front();
    keys.pop_front();
    ++keys_read;
    return c;
  }
  if (answer_key_waits) {
    ++keys_read;
    return 'y';
  }
  // Returned at once even for a blocking read, and not counted in keys_read.
  return -1;
}

std::string Recording_console::lines() const {
  std::string out;
  // Only a return directly before a newline is dropped; a lone one stays.
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
      out.push_back(text[i]);
  return out;
}

Console_restore::Console_restore() : previous(rt::get_console()) {}

Console_restore::~Console_restore() { rt::set_console(previous); }

Console_capture::Console_capture() { rt::set_console(&console); }

std::string Console_capture::printed() {
  rt::fflush_stdout();
  return lines();
}

}  // namespace Fake
