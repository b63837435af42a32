/*
 * Runs a program as a child process with its standard output sent to a file, and waits for it to
 * end. One path forks by hand, so that the child can widen its own CPU set before it starts the
 * program and the parent can collect its resource usage; the other uses posix_spawnp. The CPU set
 * is shared state that must be noted before the benchmark pins itself.
 */
#include "process.h"

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace bench {

namespace {
cpu_set_t all_cpus;
bool cpus_known = false;
}  // namespace

void remember_cpus() { cpus_known = sched_getaffinity(0, sizeof all_cpus, &all_cpus) == 0; }

Program_run run_program_on_all_cpus(const std::vector<std::string> &argv,
                                    const std::string &stdout_path) {
  std::vector<char *> args;
  for (const std::string &a : argv)
    args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0)
    return {-1, 0};
  if (pid == 0) {
    // Done in the child only, so the benchmark itself stays pinned.
    if (cpus_known)
      sched_setaffinity(0, sizeof all_cpus, &all_cpus);
    int fd = open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0)
      dup2(fd, 1);
    execvp(args[0], args.data());
    // Reached only when execvp fails. _exit skips the exit handlers and stdio buffers copied from
    // the parent, which would otherwise print pending text twice.
    _exit(127);
  }
  int status;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid)
    return {-1, 0};
  // Linux gives ru_maxrss in KiB. A program ended by a signal has no exit status and counts as -1.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, uint64_t(usage.ru_maxrss) * 1024};
}

int run_program(const std::vector<std::string> &argv, const std::string &stdout_path) {
  std::vector<char *> args;
  for (const std::string &a : argv)
    args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t pid;
  int err = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0)
    return -1;
  int status;
  if (waitpid(pid, &status, 0) != pid)
    return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace bench
