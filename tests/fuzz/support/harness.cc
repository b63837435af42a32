#include "support/harness.h"

#include <stdio.h>
#include <stdlib.h>

#include "region.h"
#include "uefi/output.h"

namespace Fuzz {
namespace {
const char prompt[] = "\n\e[1mKey press reboots...\e[m\n";
const char assertion_mark[] = "Assertion `";
const char assertion_tail[] = "' failed.\nAssertion\n";
}  // namespace

Harness::Harness(std::initializer_list<const char *> allowed)
    : allowed_assertions(allowed.begin(), allowed.end()) {}

void Harness::begin() {
  rt::fflush_stdout();
  console.text.clear();
  console.keys.clear();
  rt::set_console(&console);
  current_platform = &platform;
  init_ram_list(Region_list::no_bound);
  init_regions_list();
}

void Harness::end(bool fatal) {
  rt::fflush_stdout();
  // The loader may switch its output off ("-noserial"): a stop is then
  // silent by design and cannot be examined.
  bool detached = rt::get_console() != &console;
  rt::set_console(&console);
  if (fatal && !detached)
    check_fatal_stop();
}

void Harness::check_fatal_stop() const {
  const std::string out = console.lines();
  size_t at = out.rfind(prompt);
  if (at == std::string::npos)
    finding("fatal stop without the reboot prompt", out);
  if (out.find_first_not_of("\n") >= at)
    finding("fatal stop without a message", out);
  // An assertion is the loader's report right before the prompt:
  // "...: Assertion `<expr>' failed.\nAssertion\n". Only that one counts;
  // the same words inside input data (a node name, say) are not one.
  std::string before = out.substr(0, at);
  if (before.size() < sizeof assertion_tail - 1 ||
      before.compare(before.size() - (sizeof assertion_tail - 1), std::string::npos,
                     assertion_tail) != 0)
    return;
  size_t expr_end = before.size() - (sizeof assertion_tail - 1);
  size_t mark = before.rfind(assertion_mark, expr_end);
  if (mark == std::string::npos)
    finding("assertion report without its expression", out);
  size_t expr_begin = mark + sizeof assertion_mark - 1;
  std::string expr = before.substr(expr_begin, expr_end - expr_begin);
  for (const std::string &e : allowed_assertions)
    if (e == expr)
      return;
  finding("internal assertion failed: " + expr, out);
}

void finding(const std::string &reason, const std::string &output) {
  fprintf(stderr, "==== loader output ====\n%s\n==== FINDING: %s ====\n", output.c_str(),
          reason.c_str());
  abort();
}

}  // namespace Fuzz
