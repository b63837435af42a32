/*
 * Implements the boot command and the isolated boot it relies on. boot_command parses the options,
 * maps the image file and hands it to boot_isolated, which forks a child to run simulate_boot. The
 * child sends its result through a pipe as CBOR, and the parent rebuilds it with from_json. A
 * child that crashes or sends nothing usable still yields a Boot_result, with the verdict
 * Not_simulated and a reason. The command then prints JSON, or the escaped console followed by a
 * summary.
 */
#include "bootimage/board_sim/boot_command.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bootimage/board_sim/boot_report.h"
#include "bootimage/error.h"
#include "bootimage/file_io.h"
#include "bootimage/option_parser.h"
#include "bootimage/text_escape.h"

namespace board_sim {
namespace {

// Continues after short writes and gives up silently on an error. The parent notices, because CBOR
// that breaks off does not parse.
void write_all(int fd, const std::vector<uint8_t> &bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
    if (n <= 0)
      return;
    at += size_t(n);
  }
}

// The console as the board's terminal shows it, but safe on the user's:
// the loader's own bold on and off stay, every other control byte and
// every byte above 0x7e is escaped as elsewhere in the tool.
std::string terminal_safe(const std::string &console) {
  static const std::string keep[] = {"\e[1m", "\e[m", "\n", "\t"};
  std::string out;
  // plain marks the start of text not yet written out. For "a", bold on, "b", the "a" is escaped
  // and written when the bold sequence is met, and "b" after the loop.
  size_t at = 0, plain = 0;
  while (at < console.size()) {
    const std::string *k = nullptr;
    for (const std::string &s : keep)
      if (console.compare(at, s.size(), s) == 0)
        k = &s;
    if (!k) {
      ++at;
      continue;
    }
    out += bootimage::escaped(std::string_view(console).substr(plain, at - plain));
    out += *k;
    at += k->size();
    plain = at;
  }
  out += bootimage::escaped(std::string_view(console).substr(plain));
  return out;
}

std::string board_list() {
  std::string s;
  for (const Board &b : boards())
    s += std::string(s.empty() ? "" : ", ") + b.name;
  return s;
}

}  // namespace

// Throws Error, whereas boot_command reports the same mistake as Usage_error. The reference points
// into the static board list and stays valid.
const Board &board_named(const std::string &name) {
  const Board *b = find_board(name);
  if (!b)
    throw bootimage::Error("no board '" + bootimage::escaped(name) + "' (boards: " + board_list() +
                           ")");
  return *b;
}

Boot_result boot_isolated(const Board &board, const uint8_t *file, size_t size,
                          const std::string *cmdline) {
  int fds[2];
  if (pipe(fds) != 0)
    throw bootimage::Error("boot: cannot make a pipe");
  // fork copies unflushed stdio buffers, and text in them could then come out twice.
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid < 0)
    throw bootimage::Error("boot: cannot start the simulation");
  if (pid == 0) {
    close(fds[0]);
    int status = 0;
    try {
      // The child has no use for the file's pages once it has loaded them.
      write_all(fds[1], nlohmann::json::to_cbor(
                            to_json(simulate_boot(board, file, size, cmdline, mmio_budget, true))));
    } catch (...) {
      // No exception may leave the child's branch, or the child would carry on as a second copy of
      // the caller.
      status = 3;
    }
    close(fds[1]);
    // Ends the child without running the exit handlers and static destructors it inherited from
    // the parent.
    _exit(status);
  }
  // While the parent holds a write end open, read never reports end of file and the loop below
  // would hang.
  close(fds[1]);
  std::vector<uint8_t> bytes;
  uint8_t buf[65536];
  // Reads to the end before waiting for the child. A result larger than the pipe's buffer blocks
  // the child in write, so waiting first would deadlock.
  for (;;) {
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    bytes.insert(bytes.end(), buf, buf + n);
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  Boot_result r;
  // All three conditions must hold, and the bytes must parse; otherwise control falls through to
  // the failure reason with a fresh result.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && !bytes.empty()) {
    try {
      return from_json(nlohmann::json::from_cbor(bytes));
    } catch (const std::exception &) {
    }
  }
  r.reason = WIFSIGNALED(status)
                 ? "the simulation ended with signal " + std::to_string(WTERMSIG(status)) +
                       " (the loader reached memory the host cannot give it)"
                 : "the simulation failed";
  return r;
}

// clang-format off
const std::vector<bootimage::Option_spec> boot_options = {
    {"board", 'b', true}, {"cmdline", 'c', true}, {"json", 0, false}, {"list-boards", 0, false}};
// clang-format on

int boot_command(const std::vector<std::string> &args, std::ostream &out) {
  std::string image, board_name = default_board, cmdline;
  // have_cmdline tells an empty --cmdline, which replaces the image's command line with nothing,
  // from one not given.
  bool json = false, list = false, have_cmdline = false;
  bootimage::Command_line line = bootimage::parse_command_line("boot", args, boot_options);
  for (const bootimage::Given_option &g : line.options) {
    if (g.name == "--board")
      board_name = g.value;
    else if (g.name == "--cmdline")
      cmdline = g.value, have_cmdline = true;
    else if (g.name == "--json")
      json = true;
    else if (g.name == "--list-boards")
      list = true;
  }
  if (line.words.size() > 1)
    throw bootimage::Usage_error("boot: give exactly one IMAGE");
  if (!line.words.empty())
    image = line.words[0];
  if (list) {
    for (const Board &b : boards())
      out << b.name << "  " << b.description << "  [" << b.firmware << "]\n";
    return 0;
  }
  if (image.empty())
    throw bootimage::Usage_error("boot: give exactly one IMAGE");
  const Board *board = find_board(board_name);
  if (!board)
    throw bootimage::Usage_error("boot: no board '" + bootimage::escaped(board_name) +
                                 "' (boards: " + board_list() + ")");
  bootimage::Mapped_file f(image);
  Boot_result r = boot_isolated(*board, f.data(), f.size(), have_cmdline ? &cmdline : nullptr);
  if (json) {
    nlohmann::json j = to_json(r);
    // The raw bytes serve the trip through the pipe; readers of the JSON get the same text as the
    // lines under "console".
    j.erase("raw_console");
    j["board"] = board->name;
    out << j.dump(2) << "\n";
  } else {
    out << terminal_safe(r.console);
    if (!r.console.empty() && r.console.back() != '\n')
      out << "\n";
    print_summary(*board, r, out);
  }
  // Not_stopping and Not_simulated count as failure too.
  return r.verdict == Boot_result::Verdict::Started ? 0 : 1;
}

}  // namespace board_sim
