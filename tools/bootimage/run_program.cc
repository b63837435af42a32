/*
 * Runs a helper program, hands it data and open files as numbered descriptors, and collects its
 * standard output and standard error in one string. Descriptors are first raised above the numbers
 * the program will use, then copied into place by the spawn actions. Inputs are written before the
 * spawn, and the output is read to its end before the exit status is collected.
 */
#include "bootimage/run_program.h"

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bootimage/error.h"
#include "bootimage/file_io.h"
#include "bootimage/key_passphrase.h"

extern char **environ;

namespace bootimage {

namespace {

// "WHAT: strerror(errno)", for what has no file name.
std::string with_errno(const std::string &what) { return what + ": " + strerror(errno); }

// Descriptors at or above low, so that placing them at 0..low-1 in the
// program never overwrites one that is still to be placed.
Fd raised(int fd, int low) {
  Fd original(fd);
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, low);
  if (moved < 0)
    throw Error(with_errno("cannot set up a pipe"));
  return Fd(moved);
}

void make_pipe(Fd *read_end, Fd *write_end, int low) {
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0)
    throw Error(with_errno("cannot create a pipe"));
  *read_end = raised(p[0], low);
  *write_end = raised(p[1], low);
}

// The whole input is written before the program starts, so the pipe must
// hold it; keys and certificates are a few KiB.
Fd input_pipe(const std::string &data, int low) {
  Fd r, w;
  make_pipe(&r, &w, low);
  // The pipe is enlarged only when its present capacity is too small; a write beyond the capacity
  // would block for good, as nobody reads yet.
  if (data.size() > static_cast<size_t>(fcntl(w.fd, F_GETPIPE_SZ)) &&
      fcntl(w.fd, F_SETPIPE_SZ, static_cast<int>(data.size())) < 0)
    throw Error("cannot hand " + std::to_string(data.size()) +
                " bytes to a helper program through a pipe");
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(w.fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      throw Error(with_errno("cannot write to a pipe"));
    done += static_cast<size_t>(n);
  }
  return r;
}

}  // namespace

// Keeps the passphrase out of the program's environment. The "=" belongs to the prefix compared,
// so a variable whose name merely starts the same way is kept. A null env gives an empty list.
std::vector<std::string> child_environment(char *const *env) {
  const std::string secret = std::string(passphrase_variable) + "=";
  std::vector<std::string> kept;
  for (char *const *e = env; e && *e; ++e)
    if (std::string(*e).rfind(secret, 0) != 0)
      kept.push_back(*e);
  return kept;
}

Program_result run_program(const std::vector<std::string> &argv,
                           const std::vector<std::string> &inputs, const std::string &install_hint,
                           const std::vector<int> &files) {
  // The number that one more input would get, past all those handed to the program.
  const int low = program_input_fd(static_cast<unsigned>(inputs.size() + files.size()));
  std::vector<Fd> input_fds;
  for (const std::string &data : inputs)
    input_fds.push_back(input_pipe(data, low));
  // Raised first, so that placing one never overwrites another.
  std::vector<Fd> file_fds;
  for (int fd : files) {
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, low);
    if (moved < 0)
      throw Error(with_errno("cannot hand a file to '" + argv[0] + "'"));
    file_fds.emplace_back(moved);
  }
  Fd out_read, out_write;
  make_pipe(&out_read, &out_write, low);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The raised descriptors are close-on-exec, but the copies dup2 makes are not, so of these only
  // the copies reach the program.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_write.fd, 1);
  posix_spawn_file_actions_adddup2(&actions, out_write.fd, 2);
  for (unsigned i = 0; i < input_fds.size(); ++i)
    posix_spawn_file_actions_adddup2(&actions, input_fds[i].fd, program_input_fd(i));
  // Files are numbered on from the inputs: after two inputs, the first file is placed at
  // program_input_fd(2).
  for (unsigned i = 0; i < file_fds.size(); ++i)
    posix_spawn_file_actions_adddup2(&actions, file_fds[i].fd,
                                     program_input_fd(static_cast<unsigned>(inputs.size()) + i));
  std::vector<char *> args;
  for (const std::string &a : argv)
    args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  // Must stay alive until the spawn, because envp points into these strings, as args does into
  // argv.
  std::vector<std::string> environment = child_environment(environ);
  std::vector<char *> envp;
  for (std::string &e : environment)
    envp.push_back(&e[0]);
  envp.push_back(nullptr);
  pid_t pid;
  // posix_spawnp returns the error number instead of setting errno, hence strerror(error) below.
  int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error == ENOENT)
    throw Error("cannot run '" + argv[0] + "': not installed (" + install_hint + ")");
  if (error)
    throw Error("cannot run '" + argv[0] + "': " + strerror(error));
  // The read loop ends only when no write end of the pipe is open, the parent's own included, so
  // this has to come first.
  out_write.reset();
  input_fds.clear();
  file_fds.clear();

  Program_result result;
  char buffer[4096];
  // Reading comes before waitpid: a program with more output than the pipe holds would block, and
  // waiting for it first would never end.
  for (;;) {
    ssize_t n = read(out_read.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    result.output.append(buffer, static_cast<size_t>(n));
  }
  int status;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR)
      throw Error(with_errno("cannot wait for '" + argv[0] + "'"));
  // Death by a signal is reported as shells do, as 128 plus its number: SIGKILL (9) gives 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace bootimage
