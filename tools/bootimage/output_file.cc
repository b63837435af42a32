/*
 * Writes an output under a temporary name beside its target and moves it into place at commit, so
 * an unfinished file never stands under the target's name. The constructor settles the target,
 * notes the mode and owner of a file to be replaced and creates the temporary file; write_at fills
 * it, and the destructor removes it if commit was not completed. The temporary name and the
 * previous signal actions are kept in static storage for the handler, so one Output_file at a time
 * may be active.
 */
#include "bootimage/output_file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "bootimage/error.h"
#include "bootimage/file_io.h"
#include "bootimage/text_escape.h"

namespace bootimage {

namespace {

// ---- the temporary file while it exists, for the signal handler ----------

const int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
// A plain array, because a signal handler must not depend on a std::string that may be changing or
// gone.
char pending_temp[PATH_MAX + 1];
volatile sig_atomic_t have_pending_temp = 0;
// Same order as cleanup_signals: guard fills it and unguard restores from it by index.
struct sigaction saved_actions[sizeof cleanup_signals / sizeof cleanup_signals[0]];
struct sigaction saved_xfsz;

// write() may be called from a signal handler, stdio may not.
void put(const char *text) {
  ssize_t ignored = write(2, text, strlen(text));
  (void)ignored;
}

// strsignal() is not safe in a handler.
const char *signal_text(int sig) {
  switch (sig) {
  case SIGINT: return "interrupted (SIGINT)";
  case SIGTERM: return "terminated (SIGTERM)";
  case SIGHUP: return "hangup (SIGHUP)";
  case SIGQUIT: return "quit (SIGQUIT)";
  case SIGPIPE: return "broken pipe (SIGPIPE)";
  default: return "stopped by a signal";
  }
}

void on_signal(int sig) {
  if (have_pending_temp) {
    unlink(pending_temp);
    have_pending_temp = 0;
    put("\nbootimage: ");
    put(signal_text(sig));
    put("; removed the unfinished '");
    put(pending_temp);
    put("'\n");
  }
  // The signal is blocked while its handler runs, so the raised one arrives on return and meets
  // the default action. The process then ends by that signal, and its parent sees the true cause.
  signal(sig, SIG_DFL);
  raise(sig);
}

void guard(const std::string &temp) {
  size_t n = temp.size() < PATH_MAX ? temp.size() : PATH_MAX;
  memcpy(pending_temp, temp.data(), n);
  pending_temp[n] = 0;
  // Set after the name is complete, so the handler never sees half a name.
  have_pending_temp = 1;
  struct sigaction a {};
  a.sa_handler = on_signal;
  sigemptyset(&a.sa_mask);
  // Blocks the other cleanup signals too, so that a second one cannot interrupt the removal.
  for (int s : cleanup_signals)
    sigaddset(&a.sa_mask, s);
  for (size_t i = 0; i < sizeof cleanup_signals / sizeof cleanup_signals[0]; ++i)
    sigaction(cleanup_signals[i], &a, &saved_actions[i]);
  // A file-size limit makes write() fail (EFBIG) instead of killing the
  // process: the error path then removes the file and says why.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &saved_xfsz);
}

void unguard() {
  // Cleared first: a signal during the restoring then finds nothing to remove.
  have_pending_temp = 0;
  for (size_t i = 0; i < sizeof cleanup_signals / sizeof cleanup_signals[0]; ++i)
    sigaction(cleanup_signals[i], &saved_actions[i], nullptr);
  sigaction(SIGXFSZ, &saved_xfsz, nullptr);
}

// ---- names ------------------------------------------------------------------

std::string directory_of(const std::string &path) {
  // "out.img" gives ".", "/out.img" gives "/" and "a/out.img" gives "a".
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}
std::string base_name(const std::string &path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

constexpr char temp_infix[] = ".tmp-";

// Removes BASE.tmp-PID files next to target whose process is gone.
void remove_leftovers(const std::string &target, std::ostream &notes) {
  std::string dir = directory_of(target), prefix = base_name(target) + temp_infix;
  DIR *d = opendir(dir.c_str());
  if (!d)
    return;
  std::vector<std::string> stale;
  while (const dirent *e = readdir(d)) {
    std::string name = e->d_name;
    // For "boot.img", "boot.img.tmp-123" passes and "boot.img.tmp-12x" does not. At most nine
    // digits keep the number within pid_t.
    if (name.compare(0, prefix.size(), prefix) != 0 || name.size() == prefix.size() ||
        name.size() - prefix.size() > 9 ||
        name.find_first_not_of("0123456789", prefix.size()) != std::string::npos)
      continue;
    pid_t pid = static_cast<pid_t>(atol(name.c_str() + prefix.size()));
    // Signal 0 sends nothing and just tests for the process. ESRCH alone proves it gone; EPERM
    // means it runs under another user, and its file stays.
    if (pid != getpid() && kill(pid, 0) != 0 && errno == ESRCH)
      stale.push_back(name);
    else if (pid == getpid())
      stale.push_back(name);  // an earlier process with this number
  }
  closedir(d);
  // Removal waits until the directory has been read, so that it does not change under readdir().
  for (const std::string &name : stale) {
    std::string path = dir + "/" + name;
    struct stat st;
    // lstat() does not follow links, so a symbolic link or directory with such a name is left
    // alone.
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && unlink(path.c_str()) == 0)
      notes << "bootimage: removed '" << escaped(path) << "', left behind by an interrupted run\n";
  }
}

const char *kind_of(mode_t mode) {
  if (S_ISDIR(mode))
    return "a directory";
  if (S_ISCHR(mode))
    return "a character device";
  if (S_ISBLK(mode))
    return "a block device";
  if (S_ISFIFO(mode))
    return "a FIFO";
  if (S_ISSOCK(mode))
    return "a socket";
  return "not a regular file";
}

mode_t creation_mode() {
  // The mask can be read just by setting it, so it is 0 for a moment. A mask of 022 gives 0644.
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

std::string output_target(const std::string &path) {
  if (path.empty())
    throw Error("no output file name given");
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    // A new file is fine. A missing directory also gives ENOENT and shows up when the temporary
    // file is created.
    if (errno == ENOENT)
      return path;
    throw Error(system_error("write", path));
  }
  if (S_ISLNK(st.st_mode)) {
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved))
      throw Error("cannot write '" + escaped(path) + "': it is a symbolic link to nothing (" +
                  strerror(errno) + ")");
    // Following the link keeps it in place and replaces the file it leads to.
    return output_target(resolved);
  }
  if (!S_ISREG(st.st_mode))
    throw Error("cannot write '" + escaped(path) + "': it is " + kind_of(st.st_mode) +
                "; only a regular file is replaced");
  return path;
}

Output_file::Output_file(const std::string &path, Existing existing, std::ostream &notes)
    : target(output_target(path)), existing(existing) {
  struct stat st;
  if (stat(target.c_str(), &st) == 0) {
    if (existing == Existing::refuse)
      throw Error("'" + escaped(target) + "' exists; give --force to replace it");
    replacing = true;
    mode = st.st_mode & 07777;
    owner = st.st_uid;
    group = st.st_gid;
  } else {
    mode = creation_mode();
  }
  remove_leftovers(target, notes);
  // The same directory means the same file system, which rename() and link() need.
  temp = target + temp_infix + std::to_string(getpid());
  // Guarded before it exists: a signal right after the file appears must
  // find the handler in place.
  guard(temp);
  // Mode 0600 keeps others out until commit sets the final mode; O_EXCL refuses a name that is
  // already taken.
  descriptor = open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (descriptor < 0) {
    // The message is built before unguard(), whose calls may change errno. The destructor does not
    // run after a throw from here, so the handlers are restored by hand.
    std::string message = system_error("create the temporary file", temp);
    unguard();
    throw Error(message);
  }
}

Output_file::~Output_file() {
  if (descriptor >= 0)
    remove_temp();
}

void Output_file::remove_temp() {
  close(descriptor);
  descriptor = -1;
  // Unlinked before unguard(), so a signal in between still finds the handler in place.
  unlink(temp.c_str());
  unguard();
}

void Output_file::write_at(const void *data, size_t size, uint64_t offset) {
  const uint8_t *p = static_cast<const uint8_t *>(data);
  while (size) {
    // pwrite() may take less than asked: if 4 of 10 bytes at offset 100 are written, the next
    // round writes 6 at 104. A result of 0 counts as failure, or the loop might never end.
    ssize_t n = pwrite(descriptor, p, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      throw Error(system_error("write", temp));
    p += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
}

void Output_file::commit(const Finisher &before_rename) {
  if (before_rename) {
    before_rename(temp);
    // The step may have put a new file in the temporary file's place.
    int rewritten = open(temp.c_str(), O_RDWR | O_CLOEXEC);
    if (rewritten < 0)
      throw Error(system_error("write", temp));
    // The old descriptor may belong to a file that no longer has the name; owner and mode must go
    // to the one that will be moved.
    close(descriptor);
    descriptor = rewritten;
  }
  if (replacing && fchown(descriptor, owner, group) != 0) {
    // Not permitted to give it away: it stays ours, with the old mode.
  }
  // After fchown(), which may clear the set-user-ID and set-group-ID bits. If this or the move
  // fails, the descriptor is still open and the destructor removes the temporary file.
  if (fchmod(descriptor, mode) != 0)
    throw Error(system_error("write", temp));
  if (existing == Existing::refuse) {
    // link() does not replace: an output that appeared meanwhile stays.
    if (link(temp.c_str(), target.c_str()) != 0) {
      if (errno == EEXIST)
        throw Error("'" + escaped(target) + "' exists; give --force to replace it");
      throw Error(system_error("write", target));
    }
  } else if (rename(temp.c_str(), target.c_str()) != 0) {
    throw Error(system_error("write", target));
  }
  if (close(descriptor) != 0) {
    descriptor = -1;
    throw Error(system_error("write", target));
  }
  descriptor = -1;
  // link() leaves the file with two names, so the temporary one is dropped; rename() leaves none
  // behind.
  if (existing == Existing::refuse)
    unlink(temp.c_str());
  unguard();
}

}  // namespace bootimage
