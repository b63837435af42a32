// The image tool reads every module, takes its MD5 and writes the image: the
// limit is reading and writing the same bytes once (cat into a file) plus
// hashing them once (md5sum). Files stay in the page cache between runs.
// The tool also syncs its output to disk before it renames it into place;
// a second ratio counts a sync of cat's output (coreutils sync FILE) too.
#include "image_tool_bench.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "process.h"
#include "timing.h"
#include "tools/bootimage/test_images.h"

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
          i == 0 ? test_images::tiny_elf(module_size, 1) : std::vector<uint8_t>(module_size);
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

void must_run(const std::vector<std::string> &argv, const std::string &out) {
  if (run_program(argv, out) != 0) {
    fprintf(stderr, "failed: %s (output in %s)\n", argv[0].c_str(), out.c_str());
    exit(1);
  }
}

}  // namespace

void run_image_tool_group(unsigned reps, const Image_tool_paths &paths) {
  print_group("3. Image tool: bootimage build against cat + md5sum of the same files", reps);
  std::vector<std::string> modules = make_modules(paths.work_dir);
  const std::string image = paths.work_dir + "/image.efi", cat_out = paths.work_dir + "/cat.out";
  const std::string log = paths.work_dir + "/tool.log", null = "/dev/null";

  std::vector<std::string> tool = {paths.tool, "build", "-t", paths.tmpl, "-o", image,
                                   "--date", "1724510906", "--kernel", modules[0]};
  for (size_t i = 1; i < modules.size(); ++i) {
    tool.push_back("--module");
    tool.push_back(modules[i]);
  }
  std::vector<std::string> cat = {"cat"}, md5 = {"md5sum"}, sync = {"sync", cat_out};
  cat.insert(cat.end(), modules.begin(), modules.end());
  md5.insert(md5.end(), modules.begin(), modules.end());

  std::vector<double> cat_times, md5_times, sync_times, limit_plain, limit_with_sync;
  Pair_times t = median_pair(
      reps, [&] { must_run(tool, log); },
      [&] {
        double start = now();
        must_run(cat, cat_out);
        double after_cat = now();
        must_run(sync, null);  // right after the write, as the tool does
        double after_sync = now();
        must_run(md5, null);
        double end = now();
        cat_times.push_back(after_cat - start);
        sync_times.push_back(after_sync - after_cat);
        md5_times.push_back(end - after_sync);
        limit_plain.push_back(cat_times.back() + md5_times.back());
        limit_with_sync.push_back(end - start);
      });
  // The untimed first round is in the lists too.
  for (auto *v : {&cat_times, &md5_times, &sync_times, &limit_plain, &limit_with_sync})
    v->erase(v->begin());
  const double limit = median(limit_plain);
  const uint64_t total = module_size * module_count;
  printf("  modules: %u files, %s in all; template %s\n", module_count,
         format_size(total).c_str(), paths.tmpl.c_str());
  printf("  %-34s %11s %11s\n", "", "time", "rate");
  printf("  %-34s %11s %11s\n", "bootimage build", format_time(t.ours).c_str(),
         format_rate(static_cast<double>(total), t.ours).c_str());
  printf("  %-34s %11s %11s\n", "cat FILES > FILE", format_time(median(cat_times)).c_str(),
         format_rate(static_cast<double>(total), median(cat_times)).c_str());
  printf("  %-34s %11s %11s\n", "md5sum FILES", format_time(median(md5_times)).c_str(),
         format_rate(static_cast<double>(total), median(md5_times)).c_str());
  printf("  %-34s %11s\n", "cat + md5sum", format_time(limit).c_str());
  printf("  %-34s %11s\n", "sync FILE (right after cat)", format_time(median(sync_times)).c_str());
  printf("  ratio bootimage / (cat + md5sum):        %.2f\n", t.ours / limit);
  printf("  ratio bootimage / (cat + sync + md5sum): %.2f\n",
         t.ours / median(limit_with_sync));
}

}  // namespace bench
