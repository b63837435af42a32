#include "bootimage/output_file.h"

#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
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
char pending_temp[PATH_MAX + 1];
char pending_shown[4 * PATH_MAX + 1];  // the name as messages show it (escaped)
volatile sig_atomic_t have_pending_temp = 0;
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
    put(pending_shown);
    put("'\n");
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

void set_pending(const std::string &temp) {
  have_pending_temp = 0;
  size_t n = temp.size() < PATH_MAX ? temp.size() : PATH_MAX;
  memcpy(pending_temp, temp.data(), n);
  pending_temp[n] = 0;
  std::string shown = escaped(temp.substr(0, n));
  n = shown.size() < sizeof pending_shown - 1 ? shown.size() : sizeof pending_shown - 1;
  memcpy(pending_shown, shown.data(), n);
  pending_shown[n] = 0;
  have_pending_temp = 1;
}

void guard(const std::string &temp) {
  set_pending(temp);
  struct sigaction a {};
  a.sa_handler = on_signal;
  sigemptyset(&a.sa_mask);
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

bool same_file(const struct stat &a, const struct stat &b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A run holds an exclusive flock on its temporary file while it writes it,
// so a file of ours that nobody holds locked is a leftover: its run was
// killed. A process number would not tell: processes of other PID
// namespaces are invisible here and numbers are reused.
bool remove_if_unlocked(const std::string &path) {
  Fd f(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat held, named;
  if (f.fd < 0 || fstat(f.fd, &held) != 0 || !S_ISREG(held.st_mode) ||
      flock(f.fd, LOCK_EX | LOCK_NB) != 0)
    return false;
  // Still the file we locked under that name, not one a new run made there.
  return lstat(path.c_str(), &named) == 0 && same_file(held, named) && unlink(path.c_str()) == 0;
}

// Removes the BASE.tmp-PID[-N] files next to target that no run holds.
void remove_leftovers(const std::string &target, std::ostream &notes) {
  std::string dir = directory_of(target), prefix = base_name(target) + temp_infix;
  DIR *d = opendir(dir.c_str());
  if (!d)
    return;
  std::vector<std::string> candidates;
  while (const dirent *e = readdir(d)) {
    std::string name = e->d_name;
    if (name.compare(0, prefix.size(), prefix) != 0 || name.size() == prefix.size() ||
        name.size() - prefix.size() > 20 || !isdigit(static_cast<unsigned char>(name.back())) ||
        name.find_first_not_of("0123456789-", prefix.size()) != std::string::npos)
      continue;
    candidates.push_back(name);
  }
  closedir(d);
  for (const std::string &name : candidates) {
    std::string path = dir + "/" + name;
    if (remove_if_unlocked(path))
      notes << "bootimage: removed '" << escaped(path) << "', left behind by an interrupted run\n";
  }
}

// Creates and locks a new temporary file: BASE.tmp-PID, or BASE.tmp-PID-N
// while a live run elsewhere (another PID namespace) holds that name.
// Returns the descriptor, or -1 with errno.
int create_locked(const std::string &base, std::string &temp) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = base + (attempt ? "-" + std::to_string(attempt) : "");
    int fd = open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST)
      continue;
    if (fd < 0)
      return -1;
    // A sweep of another run may have taken the new file for a leftover
    // before the lock was in place: then the name is gone, try again.
    struct stat held, named;
    if (flock(fd, LOCK_EX) == 0 && fstat(fd, &held) == 0 && lstat(temp.c_str(), &named) == 0 &&
        same_file(held, named))
      return fd;
    close(fd);
  }
  errno = EEXIST;
  return -1;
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
  const std::string base = target + temp_infix + std::to_string(getpid());
  // Guarded before it exists: a signal right after the file appears must
  // find the handler in place. The guarded name may end in "-N" in rare
  // cases (see create_locked) and is set again once known.
  guard(base);
  descriptor = create_locked(base, temp);
  if (descriptor >= 0 && temp != base)
    set_pending(temp);
  if (descriptor < 0) {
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
    // A new file there is locked as the first was; the first one's lock,
    // where the step wrote in place, is ours already.
    Fd rewritten(open(temp.c_str(), O_RDWR | O_CLOEXEC));
    struct stat now, before;
    if (rewritten.fd < 0 || fstat(rewritten.fd, &now) != 0 || fstat(descriptor, &before) != 0 ||
        (!same_file(now, before) && flock(rewritten.fd, LOCK_EX) != 0))
      throw Error(system_error("write", temp));
    close(descriptor);
    descriptor = rewritten.fd;
    rewritten.fd = -1;
  }
  if (replacing && fchown(descriptor, owner, group) != 0) {
    // Not permitted to give it away: it stays ours, with the old mode.
  }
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
  if (existing == Existing::refuse)
    unlink(temp.c_str());
  unguard();
}

}  // namespace bootimage
