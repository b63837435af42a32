// Writing an output file safely. The output is written to a temporary file
// next to it, named OUTPUT.tmp-PID, and moved into place by one atomic
// rename when it is complete, so a reader sees the old file or the whole
// new one:
// - only a regular file is replaced (a symbolic link is followed); a
//   directory, device, FIFO or socket is refused;
// - a replaced file keeps its mode (and, where permitted, its owner); a new
//   one gets 0666 less the umask;
// - an error, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE or a file-size limit
//   removes the temporary file with a message; after SIGKILL, which cannot
//   be caught, the next run for the same output removes the leftover. A run
//   holds an exclusive flock on its temporary file while it writes it, and
//   only a file that nobody holds locked counts as left behind (a process
//   number cannot tell: other PID namespaces reuse them).
#pragma once

#include <sys/types.h>

#include <functional>
#include <ostream>
#include <string>

namespace bootimage {

class Output_file {
public:
  enum class Existing { replace, refuse };

  // notes: where removed leftovers are reported. With Existing::refuse an
  // existing output is an error, now and at the final step.
  Output_file(const std::string &path, Existing existing, std::ostream &notes);
  ~Output_file();  // removes the temporary file unless committed
  Output_file(const Output_file &) = delete;
  Output_file &operator=(const Output_file &) = delete;

  int fd() const { return descriptor; }
  const std::string &temp_path() const { return temp; }
  const std::string &path() const { return target; }

  // Writes size bytes at offset (the whole of them, or Error).
  void write_at(const void *data, size_t size, uint64_t offset);

  // The final step: a step that needs the finished file (such as signing
  // it) runs first, on the temporary file, which it may rewrite or replace
  // by its path; then the file's mode and owner are set and it is moved
  // into place atomically. If the step throws, the temporary file goes
  // (with this object) and the output stays as it was.
  using Finisher = std::function<void(const std::string &temp_path)>;
  void commit(const Finisher &before_rename = Finisher());

private:
  void remove_temp();

  std::string target;  // the file that is replaced (a link resolved)
  std::string temp;
  Existing existing;
  int descriptor = -1;
  bool replacing = false;
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
};

// The regular file that writing to path would replace, path itself when
// nothing is there yet; Error for anything that is not a regular file.
std::string output_target(const std::string &path);

}  // namespace bootimage
