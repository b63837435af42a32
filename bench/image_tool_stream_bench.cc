/*
 * Measures the image tool on large images: hashing many modules side by side, unpacking frames
 * that expand to gigabytes, and building compressed modules. Each part builds its images with the
 * tool, runs the tool and the matching command line programs on the same data, and prints times,
 * peak memory and ratios to goals. Images and unpacked outputs are removed as each part goes,
 * while the large input files stay in the work directory for later parts and runs. The kernel file
 * that two of the parts use must already be there, which the entry point checks before it starts
 * them.
 */
#include "image_tool_stream_bench.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "fakes/elf_writer.h"
#include "process.h"
#include "timing.h"
#include "tool_runs.h"

namespace bench {
namespace {

// The 64-bit type matters: products such as 4 * 1024 * MiB would overflow 32 bits.
constexpr uint64_t MiB = 1u << 20;
constexpr uint64_t memory_goal = 64 * MiB;
constexpr uint64_t build_memory_goal = 256 * MiB;

bool has_size(const std::string &path, uint64_t size) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && static_cast<uint64_t>(st.st_size) == size;
}

// A file of zeros that takes no room on the disk.
std::string zeros(const std::string &dir, const char *name, uint64_t size) {
  // A file that already has the right size is reused, and only the size is checked. The callers
  // leave these files in place.
  std::string path = dir + "/" + name;
  if (!has_size(path, size)) {
    // truncate needs an existing file, so it is created first. Emptying an older file of the wrong
    // size also drops its bytes, and the extension then reads as zeros.
    std::ofstream(path, std::ios::trunc).close();
    if (truncate(path.c_str(), static_cast<off_t>(size)) != 0)
      fail("cannot make " + path);
  }
  return path;
}

// Bytes that do not repeat (a 64-bit xorshift stream), after a head kept.
void fill_noise(std::vector<uint8_t> &data, size_t from, uint64_t seed) {
  // An xorshift state of zero would stay zero for good; the added 1 makes seed 0 start from 1.
  uint64_t x = seed * 0x9e3779b97f4a7c15ull + 1;
  // Only whole groups of 8 bytes are filled, so up to 7 bytes at the end would keep their old
  // value. The module size used here is a multiple of 8.
  for (size_t i = from; i + 8 <= data.size(); i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    for (unsigned b = 0; b < 8; ++b)
      data[i + b] = static_cast<uint8_t>(x >> (8 * b));
  }
}

// verify and list of a 1 GiB image of 8 modules hash the
// modules side by side; md5sum reads the file once on one core.
void parallel_hashing(unsigned reps, const Image_tool_paths &p) {
  const uint64_t module_size = 128 * MiB;
  std::vector<std::string> args = {p.tool,   "build", "-t", p.tmpl, "-o", p.work_dir + "/big.efi",
                                   "--date", "0"};
  for (unsigned i = 0; i < 8; ++i) {
    char name[32];
    snprintf(name, sizeof name, "/big%02u.bin", i);
    std::string path = p.work_dir + name;
    if (!has_size(path, module_size)) {
      std::vector<uint8_t> data =
          i == 0 ? Fake::tiny_elf(module_size, 1) : std::vector<uint8_t>(module_size);
      // The kernel keeps its first 0x1000 bytes, where its ELF headers are. Seeds 100 to 107 give
      // each of the 8 modules different contents.
      fill_noise(data, i == 0 ? 0x1000 : 0, 100 + i);
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char *>(data.data()),
                 static_cast<std::streamsize>(data.size()));
    }
    args.insert(args.end(), {i == 0 ? "--kernel" : "--module", path});
  }
  const std::string image = p.work_dir + "/big.efi", log = p.work_dir + "/tool.log";
  // The build only prepares the image; its time and memory are not reported.
  measure(args, log);
  const uint64_t size = size_of(image);
  // Each round overwrites these two, so they end up with the last round's values. Only their peaks
  // are printed; the times come from the medians of median_pair.
  Measured verify{}, md5{};
  Pair_times t = median_pair(
      reps,
      [&] {
        verify = measure({p.tool, "verify", image}, log);
      },
      [&] {
        md5 = measure({"md5sum", image}, "/dev/null");
      });
  Measured list = best_of(reps, {p.tool, "list", image}, log);
  printf("  verify and list of a %s image of 8 modules, against md5sum of the same file:\n",
         format_size(size).c_str());
  header();
  row("bootimage verify (median)", {t.ours, verify.peak, 0}, size);
  row("bootimage list (fastest)", list, size);
  row("md5sum IMAGE (median)", {t.limit, md5.peak, 0}, size);
  printf("  ratio verify / md5sum:                     %.2f   (goal: at most 0.6)\n", t.ratio());
  unlink(image.c_str());
}

// Whether the one problem in verify's report (standard output in log) is
// the simulated boot's.
bool only_the_boot_failed(const std::string &log, const std::string &image) {
  std::ifstream in(log);
  unsigned problems = 0, boots = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(image + ": ", 0) != 0)
      continue;
    const std::string what = line.substr(image.size() + 2);
    if (what.rfind("warning:", 0) == 0 || what.rfind("signature:", 0) == 0)
      continue;
    ++problems;
    if (what.rfind("booted on ", 0) == 0)
      ++boots;
  }
  return problems == 1 && boots == 1;
}

// Frames that announce gigabytes of zeros. verify unpacks
// them into the MD5, extract into its output; zstd -t and lz4 -t test the
// same data.
void bombs(unsigned reps, const Image_tool_paths &p) {
  // The log is shared by the tool runs here. only_the_boot_failed has to read it right after
  // verify, before extract writes its own output there.
  const std::string log = p.work_dir + "/tool.log", kernel = p.work_dir + "/kernel.elf";
  const std::string out = p.work_dir + "/unpacked.out";
  // The zstd size is 4,294,967,295 bytes, one less than 4 GiB and the largest value that 32 bits
  // hold. The lz4 case is smaller, since its data must fit a single block.
  struct Bomb {
    const char *name, *compress, *file;
    uint64_t size;
  } bombs[] = {
      {"zstd", "compress=zstd:3", "zeros4g", 4 * 1024 * MiB - 1},
      {"lz4", "compress=lz4:1", "zeros2g", 2016 * MiB},
  };
  printf("  frames announcing gigabytes of zeros (fastest of %u runs; memory: the largest):\n",
         reps);
  header();
  for (const Bomb &b : bombs) {
    const std::string data = zeros(p.work_dir, b.file, b.size);
    const std::string image = p.work_dir + "/bomb-" + b.name + ".efi";
    const std::string frame = p.work_dir + "/bomb." + b.name;
    measure({p.tool, "build", "-t", p.tmpl, "-o", image, "--date", "0", "--kernel", kernel,
             "--module", data, "--attr", b.compress},
            log);
    // With --raw the module comes out as it is stored, still compressed, so its size can be shown
    // and the zstd program can read the same frame that verify unpacks.
    measure({p.tool, "extract", image, "1", "--raw", "-o", frame}, log);
    printf("  %s: %s unpacked from a %s image (%s stored)\n", b.name, format_size(b.size).c_str(),
           format_size(size_of(image)).c_str(), format_size(size_of(frame)).c_str());
    // A module of gigabytes does not fit the simulated board's RAM, so
    // verify reports the boot it includes; the module's checks must pass.
    Measured verify = best_of(reps, {p.tool, "verify", image}, log, false);
    // A failed status is accepted only when the report blames the boot alone; otherwise the timing
    // could come from a verify that stopped at a damaged module.
    if (verify.status != 0 && !only_the_boot_failed(log, image))
      fail("verify of " + image + " found more than the boot: see " + log);
    Measured extract = best_of(1, {p.tool, "extract", image, "1", "-o", out}, log);
    // The unpacked output takes gigabytes, so it goes before the reference program writes its own
    // copy to the same path.
    unlink(out.c_str());
    Measured test{}, decode{};
    if (std::string(b.name) == "zstd") {
      test = best_of(reps, {"zstd", "-t", "-q", frame}, "/dev/null");
      decode = best_of(1, {"zstd", "-d", "-q", "-f", frame, "-o", out}, "/dev/null");
    } else {
      // lz4's tool knows only its frame format: the same data as a frame.
      const std::string lz4_frame = p.work_dir + "/bomb.lz4frame";
      measure({"lz4", "-1", "-q", "-f", data, lz4_frame}, "/dev/null");
      test = best_of(reps, {"lz4", "-t", "-q", lz4_frame}, "/dev/null");
      decode = best_of(1, {"lz4", "-d", "-q", "-f", lz4_frame, out}, "/dev/null");
      unlink(lz4_frame.c_str());
    }
    unlink(out.c_str());
    // verify also takes the MD5 of every unpacked byte, as md5sum does.
    Measured md5 = best_of(1, {"md5sum", data}, "/dev/null");
    // These strings are kept in variables because row and printf take pointers into them.
    std::string t = std::string(b.name) + " -t", d = std::string(b.name) + " -d";
    row("bootimage verify", verify, b.size);
    if (verify.status != 0)
      printf("  (verify exit %d: the simulated boot; the module's own checks passed)\n",
             verify.status);
    row(t.c_str(), test, b.size);
    row("md5sum of the unpacked bytes", md5, b.size);
    row("bootimage extract", extract, b.size);
    row(d.c_str(), decode, b.size);
    // The second ratio compares equal work, as verify both unpacks and hashes. With verify at 3 s,
    // the test at 2 s and md5sum at 4 s, the line shows 1.50 and 0.50.
    printf("  ratio verify / %s: %.2f (goal: at most 2.0); verify / (%s + md5sum): %.2f\n",
           t.c_str(), verify.seconds / test.seconds, t.c_str(),
           verify.seconds / (test.seconds + md5.seconds));
    printf("  verify memory / %s: %.2f%s\n", format_size(memory_goal).c_str(),
           static_cast<double>(verify.peak) / memory_goal,
           std::string(b.name) == "lz4" ? " (lz4: the whole block, as its format needs)" : "");
    unlink(image.c_str());
    unlink(frame.c_str());
  }
}

// A 2 GiB module built compressed, against the compressors'
// own programs on the same file.
void compressed_builds(const Image_tool_paths &p) {
  // As much as one lz4 block holds.
  const uint64_t size = 2016 * MiB;
  // The same name and size as the lz4 case in bombs, so the file made there is used again.
  const std::string data = zeros(p.work_dir, "zeros2g", size);
  const std::string log = p.work_dir + "/tool.log", kernel = p.work_dir + "/kernel.elf";
  const std::string image = p.work_dir + "/packed.efi", out = p.work_dir + "/packed.out";
  printf("  compressed builds of a %s module of zeros (one run each):\n",
         format_size(size).c_str());
  header();
  // Each row pairs a compress attribute with the command that does the same job at the same level.
  // The input and output paths are added to a copy of the command in the loop.
  struct Build {
    const char *what, *attr;
    std::vector<std::string> reference;
    const char *reference_name;
  } builds[] = {
      {"bootimage build compress=zstd:1", "compress=zstd:1", {"zstd", "-1", "-q", "-f"}, "zstd -1"},
      {"bootimage build compress=zstd (19)",
       "compress=zstd",
       {"zstd", "-19", "-q", "-f"},
       "zstd -19"},
      {"bootimage build compress=lz4 (12)", "compress=lz4", {"lz4", "-12", "-q", "-f"}, "lz4 -12"},
  };
  for (const Build &b : builds) {
    Measured tool = measure({p.tool, "build", "-t", p.tmpl, "-o", image, "--date", "0", "--kernel",
                             kernel, "--module", data, "--attr", b.attr},
                            log);
    std::vector<std::string> ref = b.reference;
    ref.push_back(data);
    // The two programs name their output differently: zstd wants it after -o, lz4 takes it as a
    // second file name.
    if (std::string(b.reference_name).rfind("zstd", 0) == 0)
      ref.insert(ref.end(), {"-o", out});
    else
      ref.push_back(out);
    Measured reference = measure(ref, "/dev/null");
    row(b.what, tool, size);
    row(b.reference_name, reference, size);
    // The memory goal is stated for zstd only, so the lz4 row gets no ratio.
    if (std::string(b.attr).find("zstd") != std::string::npos)
      printf("  %-44s %.2f\n",
             "  memory / 256 MiB goal:", static_cast<double>(tool.peak) / build_memory_goal);
    unlink(image.c_str());
    unlink(out.c_str());
  }
}

}  // namespace

// Has to run after run_image_tool_group has made its module files, since bombs and
// compressed_builds use kernel.elf as their kernel. The check looks at that one file and its size
// of 16 MiB.
void run_image_tool_reading(unsigned reps, const Image_tool_paths &paths) {
  if (!has_size(paths.work_dir + "/kernel.elf", 16 * MiB))
    fail("group 3's module files are missing");
  parallel_hashing(reps, paths);
  // Each of these runs works through gigabytes, so the repeats are capped at 3 however many were
  // asked for.
  bombs(std::min(reps, 3u), paths);
  compressed_builds(paths);
}

}  // namespace bench
