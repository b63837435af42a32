// What the tool writes and what it leaves behind: only regular files are
// replaced, their mode kept; a temporary file never survives an error or a
// caught signal, and one left by a killed run is removed by the next.
#include "bootimage/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <sstream>
#include <thread>

#include "bootimage/cli.h"
#include "bootimage/error.h"
#include "bootimage/file_io.h"
#include "fakes/synthetic_template.h"
#include "fakes/image_requests.h"
#include "fakes/tool_workspace.h"

using namespace bootimage;
using namespace Fake;

namespace {

Outcome run(const std::vector<std::string> &args) {
  Cli_environment env;
  // A fixed time stamp, so that two builds of the same inputs give the same bytes; the comparison
  // of real.efi with new.efi below rests on it.
  env.source_date_epoch = "1724510906";
  return run_tool(args, env);
}

// A scratch directory with the two inputs a build needs. Both names therefore turn up in the
// directory listings that the tests compare.
struct Workspace {
  Workspace() {
    dir.write("bootstrap.efi", Fake::synthetic_template());
    dir.write("test_kernel", tiny_elf(0x3000, 1));
  }
  std::vector<std::string> build(const std::string &output) const {
    return {"build", "-t",       dir.file("bootstrap.efi"), "-o",
            output,  "--kernel", dir.file("test_kernel")};
  }
  Scratch_dir dir;
};

// Follows links and gives 0 when there is no such file. The file type bits are included, so
// callers mask with 07777 to compare permissions.
mode_t mode_of(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

TEST(Output_file, OnlyARegularFileIsReplaced) {
  struct Case {
    const char *what;
    std::function<bool(const std::string &)> make;  // false: cannot be made here
    const char *message;
  };
  const Case cases[] = {
      {"a directory", [](const std::string &p) { return mkdir(p.c_str(), 0755) == 0; },
       "it is a directory; only a regular file is replaced"},
      {"a FIFO", [](const std::string &p) { return mkfifo(p.c_str(), 0644) == 0; },
       "it is a FIFO; only a regular file is replaced"},
      {"a socket",
       [](const std::string &p) {
         // bind() creates the socket file, and closing the descriptor does not remove it, so the
         // build finds it at the output path.
         int s = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un a{};
         a.sun_family = AF_UNIX;
         snprintf(a.sun_path, sizeof a.sun_path, "%s", p.c_str());
         bool ok = bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
         close(s);
         return ok;
       },
       "it is a socket; only a regular file is replaced"},
      // A device node like /dev/null, made in the scratch directory (root only).
      {"a device node",
       [](const std::string &p) { return mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; },
       "it is a character device; only a regular file is replaced"},
      {"a link to a device node",
       [](const std::string &p) {
         std::string node = p + ".node";
         return mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 &&
                symlink(node.c_str(), p.c_str()) == 0;
       },
       "it is a character device; only a regular file is replaced"},
      {"a dangling link",
       [](const std::string &p) { return symlink("/nonexistent/x", p.c_str()) == 0; },
       "it is a symbolic link to nothing"},
  };
  for (const Case &c : cases) {
    Workspace w;
    std::string out = w.dir.file("out");
    // Making a device node needs privileges, so a case that fails here is left out instead of
    // failing the test.
    if (!c.make(out)) {
      printf("  skipped: %s (cannot be made here)\n", c.what);
      continue;
    }
    // lstat, so that for the link cases the link itself is compared, and a dangling one can be
    // looked at.
    struct stat before;
    ASSERT_EQ(lstat(out.c_str(), &before), 0);
    std::vector<std::string> entries = w.dir.entries();
    Outcome r = run(w.build(out));
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
    struct stat after;
    ASSERT_EQ(lstat(out.c_str(), &after), 0) << c.what;
    EXPECT_EQ(after.st_mode, before.st_mode) << c.what;
    // The same mode could also belong to a new file of that kind; the same inode shows that the
    // old one was not replaced.
    EXPECT_EQ(after.st_ino, before.st_ino) << c.what;
    EXPECT_EQ(w.dir.entries(), entries) << c.what;
  }
}

TEST(Output_file, AReplacedFileKeepsItsModeAndALinkIsFollowed) {
  // 0444 gives nobody write permission, so the old file's own bits must not keep it from being
  // replaced.
  for (mode_t mode : {0444, 0640, 0751}) {
    Workspace w;
    std::string out = w.dir.write_text("image.efi", "old");
    ASSERT_EQ(chmod(out.c_str(), mode), 0);
    ASSERT_EQ(run(w.build(out)).status, 0);
    EXPECT_EQ(mode_of(out) & 07777, mode);
    // "old" has 3 bytes, so another size shows that an image was written.
    EXPECT_NE(w.dir.read("image.efi").size(), 3u);
  }
  Workspace w;
  // With this mask a new file gets 0666 & ~027 = 0640. The mask belongs to the whole process, so
  // it is put back before the later builds.
  mode_t mask = umask(027);
  ASSERT_EQ(run(w.build(w.dir.file("new.efi"))).status, 0);
  umask(mask);
  EXPECT_EQ(mode_of(w.dir.file("new.efi")) & 07777, 0640u);

  std::string target = w.dir.write_text("real.efi", "old");
  ASSERT_EQ(symlink(target.c_str(), w.dir.file("link.efi").c_str()), 0);
  ASSERT_EQ(run(w.build(w.dir.file("link.efi"))).status, 0);
  struct stat st;
  // lstat again: stat would report the target and could not tell whether the link was replaced by
  // a regular file.
  ASSERT_EQ(lstat(w.dir.file("link.efi").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(w.dir.read("real.efi"), w.dir.read("new.efi"));
}

// The final step (signing, in the tool) sees the finished temporary file
// and may put a new file in its place; the output gets that file with the
// old output's mode. When the step fails, the old output stays and the
// temporary file goes.
TEST(Output_file, TheFinalStepMayReplaceTheFileAndItsFailureKeepsTheOutput) {
  Scratch_dir dir;
  std::ostringstream notes;
  const std::string out = dir.write_text("image.efi", "old");
  ASSERT_EQ(chmod(out.c_str(), 0640), 0);
  // Turns the full path into the name that dir.read expects: the directory's path and the slash
  // after it, hence + 1, are cut off.
  auto text = [&](const std::string &path) {
    std::vector<uint8_t> b = dir.read(path.substr(dir.path.size() + 1));
    return std::string(b.begin(), b.end());
  };
  {
    Output_file file(out, Output_file::Existing::replace, notes);
    file.write_at("unsigned", 8, 0);
    // When the step runs, the temporary file is complete and the output still holds its old
    // content; both are checked from inside it.
    file.commit([&](const std::string &temp) {
      EXPECT_EQ(text(temp), "unsigned");
      EXPECT_EQ(text(out), "old");
      std::string other = temp + ".new";  // as a program writing elsewhere and renaming
      dir.write_text(other.substr(dir.path.size() + 1), "signed");
      // The rename puts another inode at the temporary path, so a commit that went by the
      // descriptor it wrote through would still deliver "unsigned".
      ASSERT_EQ(rename(other.c_str(), temp.c_str()), 0);
    });
  }
  EXPECT_EQ(text(out), "signed");
  EXPECT_EQ(mode_of(out) & 07777, 0640u);
  {
    Output_file file(out, Output_file::Existing::replace, notes);
    file.write_at("second", 6, 0);
    EXPECT_THROW(file.commit([](const std::string &) { throw Error("the signing failed"); }),
                 Error);
  }
  EXPECT_EQ(text(out), "signed");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"image.efi"});
  EXPECT_EQ(notes.str(), "");
}

// A process number that no process has: a child that has exited.
pid_t dead_pid() {
  pid_t p = fork();
  // _exit skips the exit handlers and the stdio buffers copied from the parent, which would
  // otherwise be run and flushed twice.
  if (p == 0)
    _exit(0);
  // Until it is waited for, the dead child is a zombie and still holds its number.
  waitpid(p, nullptr, 0);
  return p;
}

// A leftover is a temporary file of this output that no run holds locked,
// whatever process number its name carries: a live run of another PID
// namespace may carry a number that is free (or this very process's) here.
TEST(Output_file, LeftoversAreToldByTheirLockNotByTheirNumber) {
  struct Case {
    std::string name;
    bool locked;  // held by a live run
    bool removed;
  };
  const std::string own = std::to_string(getpid());
  // ".tmp-" must be followed by a number or by two joined with '-'; "x1" and "1-" do not fit and
  // stay. Number 1 belongs to a running process on a usual system, yet its unlocked file goes.
  // Both names with this process's number are locked and must stay, so a run under that number has
  // to find another name.
  const Case cases[] = {
      {"image.efi.tmp-" + std::to_string(dead_pid()), false, true},
      {"image.efi.tmp-" + std::to_string(dead_pid()), true, false},
      {"image.efi.tmp-1", false, true},
      {"image.efi.tmp-1-2", false, true},
      {"image.efi.tmp-" + own, true, false},
      {"image.efi.tmp-" + own + "-1", true, false},
      {"image.efi.tmp-x1", false, false},  // other names are not this tool's
      {"image.efi.tmp-1-", false, false},
      {"other.efi.tmp-123", false, false},
  };
  Workspace w;
  std::string out = w.dir.file("image.efi");
  // Keeps the descriptors open during the build, because a flock lock goes when its open file is
  // closed. The lock belongs to that open file and not to the process, so it also shuts out
  // another open in the same process.
  std::vector<Fd> locks;
  std::string removed;
  std::vector<std::string> kept = {"bootstrap.efi", "image.efi", "test_kernel"};
  for (const Case &c : cases) {
    std::string path = w.dir.write_text(c.name, "partial");
    if (c.locked) {
      locks.emplace_back(open(path.c_str(), O_RDONLY));
      ASSERT_EQ(flock(locks.back().fd, LOCK_EX), 0);
    }
    if (c.removed)
      removed += "bootimage: removed '" + path + "', left behind by an interrupted run\n";
    else
      kept.push_back(c.name);
  }
  std::sort(kept.begin(), kept.end());
  Outcome r = run(w.build(out));
  ASSERT_EQ(r.status, 0) << r.err;
  // The order of the messages is the directory's.
  std::vector<std::string> said, expected;
  // Comparing all lines, not searching for some, also rules out other messages on stderr.
  std::istringstream a(r.err), b(removed);
  for (std::string line; std::getline(a, line);)
    said.push_back(line);
  for (std::string line; std::getline(b, line);)
    expected.push_back(line);
  std::sort(said.begin(), said.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(said, expected);
  EXPECT_EQ(w.dir.entries(), kept);
  EXPECT_NE(w.dir.read("image.efi").size(), 0u);
}

// While a run writes its temporary file, it holds it locked, also once a
// final step (signing) rewrote it in place or put a new file there.
TEST(Output_file, TheTemporaryFileIsLockedWhileItIsWritten) {
  for (bool new_file : {false, true}) {
    Scratch_dir dir;
    std::ostringstream notes;
    Output_file file(dir.file("image.efi"), Output_file::Existing::replace, notes);
    file.write_at("x", 1, 0);
    // Tries to take the lock through a descriptor of its own without waiting. Failure on a file
    // that could be opened counts as locked; a missing file gives false.
    auto locked = [](const std::string &path) {
      Fd other(open(path.c_str(), O_RDONLY));
      return other.fd >= 0 && flock(other.fd, LOCK_EX | LOCK_NB) != 0;
    };
    EXPECT_TRUE(locked(file.temp_path()));
    file.commit([&](const std::string &temp) {
      std::string fresh = new_file ? temp + ".new" : temp;
      dir.write_text(fresh.substr(dir.path.size() + 1), "signed");
      if (new_file) {
        ASSERT_EQ(rename(fresh.c_str(), temp.c_str()), 0);
      }
    });
    // The Output_file still exists here, so commit() alone must have moved the file to its final
    // name.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"image.efi"}) << new_file;
    EXPECT_EQ(dir.read("image.efi"), (std::vector<uint8_t>{'s', 'i', 'g', 'n', 'e', 'd'}));
  }
}

// ---- the program itself, interrupted ---------------------------------------

const std::string tool = std::string(TEST_BINARY_DIR) + "/tools/bootimage/bootimage";

// The caller has to wait for pid, unless wait_for_temp did so because the child ended early.
// err_path is complete only after that.
struct Child {
  pid_t pid;
  std::string err_path;
};

// Starts the tool with stderr to a file; limit: RLIMIT_FSIZE in bytes, or 0.
Child start(const std::vector<std::string> &args, const std::string &err_path, rlim_t limit = 0) {
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 2);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    // Soft and hard limit alike, so an unprivileged program cannot raise it again. It is set in
    // the child only and survives execv.
    if (limit) {
      rlimit l{limit, limit};
      setrlimit(RLIMIT_FSIZE, &l);
    }
    std::vector<char *> argv = {const_cast<char *>(tool.c_str())};
    for (const std::string &a : args)
      argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(tool.c_str(), argv.data());
    _exit(127);
  }
  return {pid, err_path};
}

bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

// A workspace whose build writes 256 MiB: long enough to be caught at it.
struct Slow_workspace : Workspace {
  Slow_workspace() {
    std::string big = dir.file("big.bin");
    // ftruncate makes a file of 268435456 zero bytes without writing them, so the setup is quick
    // and only the build takes long.
    int fd = open(big.c_str(), O_CREAT | O_WRONLY, 0644);
    EXPECT_EQ(ftruncate(fd, 256 << 20), 0);
    close(fd);
    old = dir.write_text("image.efi", "previous");
  }
  std::vector<std::string> args() const {
    std::vector<std::string> a = build(old);
    a.insert(a.end(), {"--module", dir.file("big.bin")});
    return a;
  }
  std::string old;
};

// Waits until the child has created its temporary file; false if it ended first.
bool wait_for_temp(const Child &c, const std::string &temp) {
  // At least 20000 * 200 microseconds = 4 seconds of sleep in all; after that false is returned
  // though the child may still run.
  for (int i = 0; i < 20000; ++i) {
    if (exists(temp))
      return true;
    // This call reaps an ended child, so the caller must not wait for it again after false from
    // here.
    if (waitpid(c.pid, nullptr, WNOHANG) == c.pid)
      return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

std::string read_text(const std::string &path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Bootimage_program, CaughtSignalsRemoveTheTemporaryFileWithAMessage) {
  if (!exists(tool))
    GTEST_SKIP() << tool << " not built";
  const struct {
    int sig;
    const char *message;
  } cases[] = {{SIGINT, "interrupted (SIGINT)"},
               {SIGTERM, "terminated (SIGTERM)"},
               {SIGHUP, "hangup (SIGHUP)"}};
  for (const auto &c : cases) {
    Slow_workspace w;
    Child child = start(w.args(), w.dir.file("err"));
    std::string temp = w.old + ".tmp-" + std::to_string(child.pid);
    ASSERT_TRUE(wait_for_temp(child, temp)) << c.message << ": no temporary file seen";
    kill(child.pid, c.sig);
    int status = 0;
    waitpid(child.pid, &status, 0);
    // The tool must end by the signal itself, not by an exit status, so that its parent can see it
    // was interrupted.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << c.message;
    EXPECT_FALSE(exists(temp)) << c.message;
    EXPECT_EQ(read_text(w.old), "previous") << c.message;
    EXPECT_NE(read_text(child.err_path)
                  .find(std::string("bootimage: ") + c.message + "; removed the unfinished '" +
                        temp + "'"),
              std::string::npos)
        << read_text(child.err_path);
  }
}

// The message names the file as every message does: escaped.
TEST(Bootimage_program, TheSignalMessageShowsTheNameEscaped) {
  if (!exists(tool))
    GTEST_SKIP() << tool << " not built";
  Slow_workspace w;
  // A raw escape byte in the file's real name; on stderr it may appear only spelled out as \x1b.
  const std::string name = "image\x1b[2J.efi";
  std::vector<std::string> args = w.args();
  std::replace(args.begin(), args.end(), w.old, w.dir.file(name));
  Child child = start(args, w.dir.file("err"));
  std::string temp = w.dir.file(name) + ".tmp-" + std::to_string(child.pid);
  ASSERT_TRUE(wait_for_temp(child, temp));
  kill(child.pid, SIGTERM);
  waitpid(child.pid, nullptr, 0);
  EXPECT_FALSE(exists(temp));
  std::string err = read_text(child.err_path);
  EXPECT_NE(err.find("; removed the unfinished '" + w.dir.file("image\\x1b[2J.efi") + ".tmp-" +
                     std::to_string(child.pid) + "'"),
            std::string::npos)
      << err;
  EXPECT_EQ(err.find('\x1b'), std::string::npos) << err;
}

TEST(Bootimage_program, AFileSizeLimitEndsWithAMessageAndNoTemporaryFile) {
  if (!exists(tool))
    GTEST_SKIP() << tool << " not built";
  Slow_workspace w;
  // 200 << 10 is 204800 bytes, far below the 256 MiB module, so the build hits the limit while
  // writing.
  Child child = start(w.args(), w.dir.file("err"), 200 << 10);
  int status = 0;
  waitpid(child.pid, &status, 0);
  // SIGXFSZ, sent on passing the limit, kills a process by default. A normal exit means that the
  // tool kept that from happening and saw the failed write as EFBIG, "File too large".
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(read_text(child.err_path).find("File too large"), std::string::npos)
      << read_text(child.err_path);
  EXPECT_EQ(read_text(w.old), "previous");
  EXPECT_EQ(w.dir.entries(), (std::vector<std::string>{"big.bin", "bootstrap.efi", "err",
                                                       "image.efi", "test_kernel"}));
}

TEST(Bootimage_program, TheNextRunRemovesWhatAKilledRunLeft) {
  if (!exists(tool))
    GTEST_SKIP() << tool << " not built";
  Slow_workspace w;
  Child child = start(w.args(), w.dir.file("err"));
  std::string temp = w.old + ".tmp-" + std::to_string(child.pid);
  ASSERT_TRUE(wait_for_temp(child, temp));
  // No handler can run for SIGKILL, so the temporary file stays, but the kernel drops the dead
  // process's lock; that lets the next run recognise the leftover.
  kill(child.pid, SIGKILL);
  waitpid(child.pid, nullptr, 0);
  EXPECT_TRUE(exists(temp)) << "SIGKILL cannot be caught";
  EXPECT_EQ(read_text(w.old), "previous");

  Child next = start(w.build(w.old), w.dir.file("err2"));
  int status = 0;
  waitpid(next.pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(exists(temp));
  EXPECT_EQ(read_text(next.err_path),
            "bootimage: removed '" + temp + "', left behind by an interrupted run\n");
}

}  // namespace
