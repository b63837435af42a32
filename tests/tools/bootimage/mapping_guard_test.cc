// Files that shrink while the tool reads them through a mapping: every
// command ends with "file shrank while reading" (no SIGBUS) and leaves no
// temporary file; a fault outside the tool's mappings still ends the
// process.
#include "bootimage/mapping_guard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bootimage/file_io.h"
#include "fakes/tool_workspace.h"

using namespace bootimage;
using namespace Fake;

namespace {

Outcome run(const std::vector<std::string> &args) { return run_dated(args); }

uint64_t size_of(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// Shrinks victim to keep bytes the moment the tool has mapped it.
struct Shrink_when_mapped {
  Shrink_when_mapped(const std::string &victim, uint64_t keep) {
    set_mapped_file_hook([victim, keep, this](const std::string &path) {
      if (path == victim && truncate(path.c_str(), static_cast<off_t>(keep)) == 0)
        ++shrunk;
    });
  }
  ~Shrink_when_mapped() { set_mapped_file_hook(nullptr); }
  int shrunk = 0;
};

TEST(Mapping_guard, AFileThatShrinksUnderACommandEndsInAMessage) {
  struct Case {
    const char *what;
    const char *victim;  // the file that shrinks...
    bool to_nothing;     // ...to nothing, or else to half its size
    std::vector<std::string> args;
  };
  // clang-format off
  const Case cases[] = {
      // zstd reads its module with read(), which tells a shrinking file by itself.
      {"build compressing a module into one lz4 block", "big.bin", false,
       {"build", "-t", "@bootstrap.efi", "-o", "@out.efi", "--kernel", "@test_kernel",
        "--module", "@big.bin", "--attr", "compress=lz4:1"}},
      {"build checking the kernel", "test_kernel", true,
       {"build", "-t", "@bootstrap.efi", "-o", "@out.efi", "--kernel", "@test_kernel"}},
      {"verify", "image.efi", false, {"verify", "@image.efi"}},
      {"list", "image.efi", false, {"list", "@image.efi"}},
      {"pcr", "image.efi", false, {"pcr", "@image.efi"}},
      {"extract", "image.efi", false, {"extract", "@image.efi", "1", "-o", "@big.out"}},
      {"extract --raw", "image.efi", false, {"extract", "@image.efi", "1", "-o", "@big.out", "--raw"}},
  };
  // clang-format on
  for (const Case &c : cases) {
    Tool_workspace w;
    w.dir.write("big.bin", pattern(1 << 20, 7));
    ASSERT_EQ(run({"build", "-t", w.tmpl, "-o", w.f("image.efi"), "--kernel", w.f("test_kernel"),
                   "--module", w.f("big.bin")})
                  .status,
              0);
    std::vector<std::string> args = c.args;
    for (std::string &a : args)
      if (a[0] == '@')
        a = w.f(a.substr(1));
    const std::string victim = w.f(c.victim);
    std::vector<std::string> entries = w.dir.entries();
    Outcome r{};
    int shrunk = 0;
    {
      Shrink_when_mapped shrink(victim, c.to_nothing ? 0 : size_of(victim) / 2);
      r = run(args);
      shrunk = shrink.shrunk;
    }
    ASSERT_EQ(shrunk, 1) << c.what << ": the file was never mapped";
    EXPECT_EQ(r.status, 1) << c.what << ": " << r.out << r.err;
    EXPECT_NE(r.err.find("cannot read '" + victim + "': file shrank while reading"),
              std::string::npos)
        << c.what << ": " << r.err;
    EXPECT_EQ(w.dir.entries(), entries) << c.what << ": a file was left or written";
  }
}

// Mappings that are not the tool's own keep the usual end: the handler
// passes the fault on.
TEST(Mapping_guard, AFaultOutsideGuardedMappingsStillEndsTheProcess) {
  Scratch_dir dir;
  std::string path = dir.write("f", pattern(3 * 4096, 1));
  {
    Mapped_file guarded(path);  // the handler is in place
    EXPECT_EQ(guarded.data()[0], pattern(1, 1)[0]);
    guarded.check_intact();
  }
  pid_t child = fork();
  if (child == 0) {
    dup2(open("/dev/null", O_WRONLY), 2);  // the sanitizer's report of the fault
    int fd = open(path.c_str(), O_RDONLY);
    auto *p = static_cast<volatile const uint8_t *>(
        mmap(nullptr, 3 * 4096, PROT_READ, MAP_PRIVATE, fd, 0));
    if (ftruncate(open(path.c_str(), O_WRONLY), 0) != 0)
      _exit(3);
    uint8_t sum = 0;
    for (int i = 0; i < 3 * 4096; i += 4096)
      sum += p[i];
    _exit(sum == 0 ? 0 : 4);  // survived the read
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_FALSE(WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 4))
      << "the read past the end was swallowed";
}

}  // namespace
