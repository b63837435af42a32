// The image tool reads every module, takes its MD5 and writes the image: the
// limit is reading and writing the same bytes once (cat into a file) plus
// hashing them once (md5sum), the two tools run one after the other. Files
// stay in the page cache between runs. Every program runs on all the CPUs
// (the tool hashes several modules at once where it can; cat and md5sum use
// one). Then the peak resident memory of a 1 GiB build, which must not grow
// with the image, builds from list files of millions of attributes
// (image_tool_list_bench.h), and the reading side and compressed builds
// (image_tool_stream_bench.h).
#include "image_tool_bench.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "fakes/elf_writer.h"
#include "image_tool_list_bench.h"
#include "image_tool_stream_bench.h"
#include "process.h"
#include "timing.h"

namespace bench {
namespace {

constexpr uint64_t module_size = 16u << 20;
constexpr unsigned module_count = 16;  // the kernel and 15 data modules: 256 MiB

bool has_size(const std::string &path, uint64_t size) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && static_cast<uint64_t>(st.st_size) == size;
}

// Bytes that do not repeat within a module (a 64-bit xorshift stream).
void fill_noise(std::vector<uint8_t> &data, size_t from, uint64_t seed) {
  uint64_t x = seed * 0x9e3779b97f4a7c15ull + 1;
  for (size_t i = from; i < data.size(); ++i) {
    if (i % 8 == 0 || i == from) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
    }
    data[i] = static_cast<uint8_t>(x >> (8 * (i % 8)));
  }
}

bool write_file(const std::string &path, const std::vector<uint8_t> &data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(out);
}

// The module files, made once and kept: the kernel (an ELF executable whose
// load segment covers the file) and the data modules.
std::vector<std::string> make_modules(const std::string &dir) {
  mkdir(dir.c_str(), 0755);
  std::vector<std::string> paths;
  for (unsigned i = 0; i < module_count; ++i) {
    char name[32];
    snprintf(name, sizeof name, i == 0 ? "kernel.elf" : "module%02u.bin", i);
    std::string path = dir + "/" + name;
    if (!has_size(path, module_size)) {
      std::vector<uint8_t> data =
          i == 0 ? Fake::tiny_elf(module_size, 1) : std::vector<uint8_t>(module_size);
      fill_noise(data, i == 0 ? 0x1000 : 0, i);
      if (!write_file(path, data)) {
        fprintf(stderr, "cannot write %s\n", path.c_str());
        exit(1);
      }
    }
    paths.push_back(path);
  }
  return paths;
}

uint64_t must_run(const std::vector<std::string> &argv, const std::string &out) {
  Program_run r = run_program_on_all_cpus(argv, out);
  if (r.status != 0) {
    fprintf(stderr, "failed: %s (output in %s)\n", argv[0].c_str(), out.c_str());
    exit(1);
  }
  return r.peak_rss_bytes;
}

constexpr uint64_t rss_goal = 64u << 20;

}  // namespace

void run_image_tool_group(unsigned reps, const Image_tool_paths &paths) {
  print_group("3. Image tool: bootimage build against cat + md5sum of the same files", reps);
  std::vector<std::string> modules = make_modules(paths.work_dir);
  const std::string image = paths.work_dir + "/image.efi", cat_out = paths.work_dir + "/cat.out";
  const std::string log = paths.work_dir + "/tool.log", null = "/dev/null";

  auto tool_args = [&](unsigned copies) {
    std::vector<std::string> a = {paths.tool, "build",  "-t",         paths.tmpl, "-o",
                                  image,      "--date", "1724510906", "--kernel", modules[0]};
    for (unsigned c = 0; c < copies; ++c)
      for (size_t i = c == 0 ? 1 : 0; i < modules.size(); ++i)
        a.insert(a.end(), {"--module", modules[i]});
    return a;
  };
  std::vector<std::string> tool = tool_args(1);
  std::vector<std::string> cat = {"cat"}, md5 = {"md5sum"};
  cat.insert(cat.end(), modules.begin(), modules.end());
  md5.insert(md5.end(), modules.begin(), modules.end());

  std::vector<double> cat_times, md5_times;
  Pair_times t = median_pair(
      reps, [&] { must_run(tool, log); },
      [&] {
        double start = now();
        must_run(cat, cat_out);
        double after_cat = now();
        must_run(md5, null);
        cat_times.push_back(after_cat - start);
        md5_times.push_back(now() - after_cat);
      });
  // The untimed first round is in the lists too.
  cat_times.erase(cat_times.begin());
  md5_times.erase(md5_times.begin());
  const uint64_t total = module_size * module_count;
  printf("  modules: %u files, %s in all; template %s; %s\n", module_count,
         format_size(total).c_str(), paths.tmpl.c_str(), paths.tool.c_str());
  printf("  %-34s %11s %11s\n", "", "time", "rate");
  printf("  %-34s %11s %11s\n", "bootimage build", format_time(t.ours).c_str(),
         format_rate(static_cast<double>(total), t.ours).c_str());
  printf("  %-34s %11s %11s\n", "cat FILES > FILE", format_time(median(cat_times)).c_str(),
         format_rate(static_cast<double>(total), median(cat_times)).c_str());
  printf("  %-34s %11s %11s\n", "md5sum FILES", format_time(median(md5_times)).c_str(),
         format_rate(static_cast<double>(total), median(md5_times)).c_str());
  printf("  %-34s %11s\n", "cat, then md5sum", format_time(t.limit).c_str());
  printf("  ratio bootimage / (cat + md5sum):        %.2f   (goal: at most 1.0)\n", t.ratio());

  // The same files four times over: a 1 GiB image.
  std::vector<double> peaks;
  for (unsigned r = 0; r < 3; ++r)
    peaks.push_back(static_cast<double>(must_run(tool_args(4), log)));
  struct stat st;
  uint64_t big = stat(image.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  unlink(image.c_str());
  unlink(cat_out.c_str());
  const double peak = median(peaks);
  printf("  peak resident memory of a %s build: %s   ratio to the goal of %s: %.2f\n",
         format_size(big).c_str(), format_size(static_cast<uint64_t>(peak)).c_str(),
         format_size(rss_goal).c_str(), peak / static_cast<double>(rss_goal));
  run_image_tool_list_files(reps, paths);
  run_image_tool_reading(reps, paths);
}

}  // namespace bench
