// The image tool's command line in tests: a run and what it gave, a scratch
// directory, and one holding what a build takes.
#pragma once

#include <stdint.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bootimage/cli.h"
#include "fakes/synthetic_template.h"
#include "fakes/elf_writer.h"
#include "fakes/kernel_fixture.h"

namespace Fake {

// What one run of the command line gave.
struct Outcome {
  int status;
  std::string out, err;
};

inline Outcome run_tool(const std::vector<std::string> &args,
                        const bootimage::Cli_environment &env) {
  std::ostringstream out, err;
  int status = bootimage::run_cli(args, out, err, env);
  return {status, out.str(), err.str()};
}

// A run whose images do not depend on the clock (SOURCE_DATE_EPOCH set).
inline Outcome run_dated(const std::vector<std::string> &args) {
  bootimage::Cli_environment env;
  env.source_date_epoch = "1724510906";
  return run_tool(args, env);
}

// No control characters except line ends, nothing above 0x7e: text that
// cannot drive a terminal.
inline bool terminal_safe(const std::string &text) {
  for (unsigned char c : text)
    if ((c < 0x20 && c != '\n') || c >= 0x7f)
      return false;
  return true;
}

// A scratch directory removed with its contents at the end of the test.
class Scratch_dir {
public:
  Scratch_dir() {
    char tmpl[] = "/tmp/bootimage-test-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~Scratch_dir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string file(const std::string &name) const { return path + "/" + name; }
  std::string write(const std::string &name, const std::vector<uint8_t> &data) const {
    std::ofstream(file(name), std::ios::binary)
        .write(reinterpret_cast<const char *>(data.data()),
               static_cast<std::streamsize>(data.size()));
    return file(name);
  }
  std::string write_text(const std::string &name, const std::string &text) const {
    return write(name, std::vector<uint8_t>(text.begin(), text.end()));
  }
  std::vector<uint8_t> read(const std::string &name) const {
    std::ifstream in(file(name), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  // Names of the directory's entries, sorted.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(path))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string path;
};

// A scratch directory with what a build on the command line takes: the
// synthetic template (bootstrap.efi), the three ELF modules (test_kernel,
// with its kernel info and options pages, zorbin, roottask: an image of
// them boots, which verify checks) and a data file (config.txt).
struct Tool_workspace {
  Tool_workspace() {
    tmpl = dir.write("bootstrap.efi", Fake::synthetic_template());
    dir.write("test_kernel", Kernel_fixture().build());
    dir.write("zorbin", program(0x10600000, 2));
    dir.write("roottask", program(0x10800000, 3));
    dir.write("config.txt", pattern(777, 4));
  }
  std::string f(const std::string &name) const { return dir.file(name); }
  Scratch_dir dir;
  std::string tmpl;
};

}  // namespace Fake
