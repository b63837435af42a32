/*
 * Generates list files of very different shapes, from a few lines to tens of megabytes, and
 * measures how the image tool builds from them or refuses them. A table of cases pairs each row's
 * name with a function that writes its list and with the outcome expected. For each case the list
 * is written once, then each tool under test runs on that same file, and time and peak memory are
 * printed beside the list's size. The small module files that the lists name are made first and
 * removed at the end with the list and the image.
 */
#include "image_tool_list_bench.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "fakes/elf_writer.h"
#include "timing.h"
#include "tool_runs.h"

namespace bench {
namespace {

void write_bytes(const std::string &path, const std::vector<uint8_t> &data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
  if (!out)
    fail("cannot write " + path);
}

// The small programs and the data module of a list like the demo's.
struct List_modules {
  std::string kernel, zorbin, roottask, data;
};

// The files are written anew on each call, since run_image_tool_list_files removes them when it is
// done. They are small, 256 KiB at most, so that the list file and not the module data dominates
// the large cases.
List_modules make_modules(const std::string &dir) {
  List_modules m{dir + "/list-kernel.elf", dir + "/list-zorbin.elf", dir + "/list-roottask.elf",
                 dir + "/list-data.bin"};
  write_bytes(m.kernel, Fake::tiny_elf(0x40000, 1));
  write_bytes(m.zorbin, Fake::tiny_elf(0x10000, 2));
  write_bytes(m.roottask, Fake::tiny_elf(0x8000, 3));
  write_bytes(m.data, std::vector<uint8_t>(0x10000, 0x5a));
  return m;
}

// " k0000001=v k0000002=v ...": count distinct keys from first on.
void attributes(std::ofstream &out, uint64_t first, uint64_t count) {
  char word[32];
  for (uint64_t i = first; i < first + count; ++i) {
    // The padding to seven digits makes each word 11 bytes long for keys below 10,000,000, so
    // 5,000,000 keys give about 55 MB of list. The numbers do not repeat within a call, so neither
    // do the keys.
    int n = snprintf(word, sizeof word, " k%07llu=v", static_cast<unsigned long long>(i));
    out.write(word, n);
  }
}

constexpr uint64_t million = 1000000;

// keys distinct keys: all on the kernel's line, or spread evenly over that
// many data modules' lines.
void distinct_keys(std::ofstream &out, const List_modules &m, uint64_t keys, uint64_t modules) {
  out << "kernel " << m.kernel;
  if (modules == 0)
    attributes(out, 0, keys);
  out << "\n";
  for (uint64_t i = 0; i < modules; ++i) {
    out << "module " << m.data;
    // Each module gets its own range of numbers, so keys stay distinct across the whole list: with
    // 5,000,000 keys and 100 modules, module 3 starts at 150,000 and gets 50,000. A remainder of
    // the division would be dropped; the cases below divide evenly.
    attributes(out, i * (keys / modules), keys / modules);
    out << "\n";
  }
}

// One table row. The writers are lambdas without captures, which is what lets them convert to
// plain function pointers; they get what they need through the parameters.
struct List_case {
  const char *what;
  bool builds;  // else the tool refuses the list, after reading it
  void (*write)(std::ofstream &out, const List_modules &m);
};

// clang-format off
const List_case cases[] = {
    {"5,000,000 distinct keys in one line", true,
     [](std::ofstream &out, const List_modules &m) { distinct_keys(out, m, 5 * million, 0); }},
    {"5,000,000 keys over 100 modules", true,
     [](std::ofstream &out, const List_modules &m) { distinct_keys(out, m, 5 * million, 100); }},
    {"5,000,000 keys over 1000 modules (refused: count)", false,
     [](std::ofstream &out, const List_modules &m) { distinct_keys(out, m, 5 * million, 1000); }},
    {"20,000,000 a=b in one line (refused: repeat)", false,
     [](std::ofstream &out, const List_modules &m) {
       // Each repeat is 4 bytes, so this line grows to about 80 MB, although the tool can refuse
       // it long before its end.
       out << "kernel " << m.kernel;
       for (uint64_t i = 0; i < 20 * million; ++i)
         out << " a=b";
       out << "\n";
     }},
    {"a list like the demo's (4 modules)", true,
     [](std::ofstream &out, const List_modules &m) {
       out << "kernel   " << m.kernel << " -- -serial_esc test:mods=4\n"
           << "zorbin   " << m.zorbin << "\n"
           << "roottask " << m.roottask << " reloc=y -- config\n"
           << "module   " << m.data << " nodes=0-3\n";
     }},
};
// clang-format on

}  // namespace

void run_image_tool_list_files(unsigned reps, const Image_tool_paths &paths) {
  // An unset variable and an empty one mean the same: only the current tool is measured, and its
  // rows carry no extra label.
  const char *before = getenv("BENCH_TOOL_BEFORE");
  std::vector<std::pair<std::string, std::string>> tools = {{"", paths.tool}};
  if (before && *before)
    tools.push_back({" (before)", before});
  const List_modules modules = make_modules(paths.work_dir);
  const std::string list = paths.work_dir + "/attributes.list";
  const std::string image = paths.work_dir + "/list.efi", log = paths.work_dir + "/tool.log";
  printf("  builds from list files (fastest of %u runs; memory: the largest):\n", reps);
  printf("  %-58s %10s %10s %12s %10s\n", "", "time", "list file", "peak memory", "peak/list");
  for (const List_case &c : cases) {
    {
      // The inner block closes the stream, which flushes it. Without that, size_of and the tool
      // could see a list that lacks its last buffered bytes.
      std::ofstream out(list, std::ios::trunc);
      c.write(out, modules);
    }
    const uint64_t list_size = size_of(list);
    // In the command below, the "sh" after the script fills $0, so that "$@" starts with the
    // tool's path.
    for (const auto &[label, tool] : tools) {
      // The refusals' messages stay out of the table (the shell becomes
      // the tool, so the peak is the tool's).
      Measured m = best_of(reps,
                           {"sh", "-c", "exec \"$@\" 2>/dev/null", "sh", tool, "build", "-t",
                            paths.tmpl, "-o", image, "--date", "0", "-l", list},
                           log, c.builds);
      // A tool that accepts a list it should refuse would make the row's time and memory
      // meaningless, so this counts as a failure of the benchmark.
      if (!c.builds && m.status == 0)
        fail(std::string("the list was not refused: ") + c.what);
      const std::string what = c.what + label;
      char ratio[32] = "-";  // not for a list of a few lines
      // Below 1 MiB the tool's fixed memory would swamp the ratio. A list of 55 MB with a peak of
      // 110 MB prints 2.00x.
      if (list_size >= (1u << 20))
        snprintf(ratio, sizeof ratio, "%.2fx", static_cast<double>(m.peak) / list_size);
      printf("  %-58s %10s %10s %12s %10s\n", what.c_str(), format_time(m.seconds).c_str(),
             format_size(list_size).c_str(), format_size(m.peak).c_str(), ratio);
    }
  }
  printf("  goal: peak memory at most 4x the list file besides the module buffers\n");
  for (const std::string &f :
       {list, image, modules.kernel, modules.zorbin, modules.roottask, modules.data})
    unlink(f.c_str());
}

}  // namespace bench
