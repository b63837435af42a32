// The data comes from the machine: the AArch64 libraries of the cross
// toolchain (ELF files) and the headers under /usr/include (text), both
// installed by scripts/setup.sh, read in name order; the random bytes are
// generated. Each kind is compressed once per setting (not timed), then
// decompressed into a destination whose pages were touched beforehand.
// The break-even read rate is the firmware's read rate below which reading
// the stored bytes and decompressing them is faster than reading the plain
// bytes and copying them: (plain - stored) / (decompression - copy time).
#include "decompress_bench.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "decompress.h"
#include "fakes/compressed.h"
#include "fakes/zstd_workspace.h"
#include "rt/string.h"
#include "timing.h"

namespace bench {
namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// Whole files, in name order, until the limit; the last one is cut.
Bytes gather(const char *dir, bool (*wanted)(const fs::path &, const Bytes &head), size_t limit) {
  // Returns at most limit bytes, and fewer when the directory holds too little matching data. The
  // error_code overloads throw nothing, so a directory that can't be opened gives an empty result;
  // run_decompress_group skips such a kind and write_system_data fails on it.
  std::vector<fs::path> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
       it.increment(ec))
    if (it->is_regular_file(ec) && !it->is_symlink(ec))
      files.push_back(it->path());
  // Directory iteration has no defined order; sorting makes the same installed files give the same
  // bytes, cut at the same place, on each run.
  std::sort(files.begin(), files.end());
  Bytes out;
  for (const fs::path &p : files) {
    std::ifstream f(p, std::ios::binary);
    Bytes b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (!wanted(p, b))
      continue;
    // The subtraction can't wrap, because the loop ends as soon as out reaches limit. With a limit
    // of 16 MiB, 15 MiB gathered and a 3 MiB file next, 1 MiB is taken and the loop stops.
    out.insert(out.end(), b.begin(), b.begin() + std::min(b.size(), limit - out.size()));
    if (out.size() == limit)
      break;
  }
  return out;
}

bool is_elf(const fs::path &, const Bytes &b) {
  // The size test comes first so that memcmp stays inside short files. The literal is split
  // because E is a hex digit and would otherwise be read as part of the \x7f escape.
  return b.size() > 4 && memcmp(b.data(),
                                "\x7f"
                                "ELF",
                                4) == 0;
}
// Goes by the extension alone, so headers without one, such as the C++ library's <vector>, are
// left out.
bool is_header(const fs::path &p, const Bytes &) {
  std::string e = p.extension().string();
  return e == ".h" || e == ".hpp" || e == ".tcc";
}

// Xorshift from a fixed seed, so each run gets the same bytes; the state must not start at zero,
// or it would stay zero. The last step copies only what is left: for n = 13, 8 bytes and then 5.
Bytes random_bytes(size_t n) {
  Bytes b(n);
  uint64_t x = 0x9e3779b97f4a7c15ull;
  for (size_t i = 0; i < n; i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    memcpy(&b[i], &x, std::min<size_t>(8, n - i));
  }
  return b;
}

struct Setting {
  const char *name;
  Compression algorithm;
  int level;
};
// The index into this table is also the index into totals in run_decompress_group, which sizes
// that array from it.
const Setting settings[] = {
    {"lz4 fast", Compression::Lz4, 1},
    {"lz4 hc 9", Compression::Lz4, 9},
    {"zstd 3", Compression::Zstd, 3},
    {"zstd 19", Compression::Zstd, 19},
};

struct Kind {
  const char *name;
  Bytes data;
};

struct Totals {
  double plain = 0, stored = 0, decompress = 0, copy = 0;
};

// "any" when decompressing wins at every read rate, "never" when it never does.
std::string break_even(double plain, double stored, double t_decompress, double t_copy) {
  // Equal times at read rate R mean plain / R + copy = stored / R + decompress, hence R = saved /
  // extra. For 16 MiB stored as 8 MiB, with 30 ms to decompress and 10 ms to copy, that is 8 MiB /
  // 20 ms = 400 MiB/s.
  double saved = plain - stored, extra = t_decompress - t_copy;
  if (saved <= 0 && extra >= 0)
    return "never";
  // Below zero on both sides the comparison turns round: the stored form is no smaller but unpacks
  // faster than the copy, so it wins only above the rate. 1 MiB more to read and 2 ms less work
  // give "above" 500 MiB/s. extra = 0 can't reach that division, as the test before returned.
  if (extra <= 0)
    return saved > 0 ? "any" : "above " + format_rate(-saved, -extra);
  return format_rate(saved, extra);
}

// The board program's input: per kind a record of its plain bytes, then one
// record per setting. A record: kind (16 bytes), setting (16 bytes),
// algorithm (its Compression value, 0xff for the plain bytes; 32 bits), 32 bits
// zero, stored and plain size (64 bits each), the stored bytes padded to 16;
// a record of zeros ends it. The board copies a kind's plain bytes from
// there, as the loader moves a plain module out of its image.
void write_board_payload(const std::string &path, const Kind *kinds, size_t count) {
  const size_t cut[] = {4u << 20, 4u << 20, 1u << 20};  // U-Boot reads ~3 MiB/s
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  auto put = [&](const void *p, size_t n) { out.write(static_cast<const char *>(p), n); };
  auto record = [&](const char *kind, const char *setting, uint8_t algorithm, Bytes stored,
                    uint64_t plain) {
    char head[48] = {};
    strncpy(head, kind, 15);
    strncpy(head + 16, setting, 15);
    head[32] = static_cast<char>(algorithm);
    uint64_t sizes[2] = {stored.size(), plain};
    memcpy(head + 40, &sizes[0], 8);
    put(head, sizeof head);
    put(&sizes[1], 8);
    stored.resize((stored.size() + 15) / 16 * 16);
    put(stored.data(), stored.size());
  };
  for (size_t i = 0; i < count; ++i) {
    Bytes data(kinds[i].data.begin(),
               kinds[i].data.begin() + std::min(cut[i], kinds[i].data.size()));
    record(kinds[i].name, "plain", 0xff, data, data.size());
    for (const Setting &set : settings)
      record(kinds[i].name, set.name, static_cast<uint8_t>(set.algorithm),
             Fake::compress(set.algorithm, data, {set.level}), data.size());
  }
  char end[56] = {};
  put(end, sizeof end);
  if (!out)
    printf("  board payload: cannot write %s\n", path.c_str());
}

}  // namespace

// The parts stand one after another, not mixed. Boot_scene takes offsets modulo the size of this
// data, so it must not be empty; a nonzero random part ensures that even where the directories are
// missing.
std::vector<uint8_t> realistic_data(size_t elf, size_t text, size_t random) {
  Bytes out = gather("/usr/aarch64-linux-gnu/lib", is_elf, elf);
  Bytes t = gather("/usr/include", is_header, text), r = random_bytes(random);
  out.insert(out.end(), t.begin(), t.end());
  out.insert(out.end(), r.begin(), r.end());
  return out;
}

bool write_system_data(const std::string &dir) {
  struct File {
    const char *name;
    Bytes bytes;
  } files[] = {{"elf.bin", gather("/usr/aarch64-linux-gnu/lib", is_elf, 16u << 20)},
               {"text.txt", gather("/usr/include", is_header, 8u << 20)},
               {"random.bin", random_bytes(8u << 20)}};
  std::error_code ec;
  // The error is not looked at here; a directory that could not be made shows up as a failed open
  // in the loop.
  fs::create_directories(dir, ec);
  for (const File &f : files) {
    std::ofstream out(dir + "/" + f.name, std::ios::binary);
    out.write(reinterpret_cast<const char *>(f.bytes.data()),
              static_cast<std::streamsize>(f.bytes.size()));
    if (!out || f.bytes.empty()) {
      fprintf(stderr, "loader_bench: cannot write %s/%s\n", dir.c_str(), f.name);
      return false;
    }
  }
  return true;
}

void run_decompress_group(unsigned reps, const std::string &board_payload) {
  print_group("6. Module decompression: decompress() against rt::memcpy of the same output", reps);
  Fake::Zstd_workspace workspace;
  Kind kinds[] = {
      {"ELF files", gather("/usr/aarch64-linux-gnu/lib", is_elf, 16u << 20)},
      {"text", gather("/usr/include", is_header, 8u << 20)},
      {"random", random_bytes(8u << 20)},
  };
  printf("  data: AArch64 ELF files from /usr/aarch64-linux-gnu/lib, headers from /usr/include\n");
  printf("  %-10s %-9s %8s %9s %6s %10s %10s %10s %10s %6s %11s\n", "data", "setting", "plain",
         "stored", "ratio", "decompress", "rt::memcpy", "dec rate", "copy rate", "ratio",
         "break-even");
  size_t largest = 0;
  for (const Kind &k : kinds)
    largest = std::max(largest, k.data.size());
  Bytes dst(largest, 1), copy(largest, 2);  // touched: no page faults in the timings
  Totals totals[sizeof settings / sizeof *settings];
  for (const Kind &k : kinds) {
    if (k.data.empty()) {
      printf("  %-10s not available on this machine\n", k.name);
      continue;
    }
    for (size_t s = 0; s < sizeof settings / sizeof *settings; ++s) {
      const Setting &set = settings[s];
      Bytes stored = Fake::compress(set.algorithm, k.data, {set.level});
      size_t n = k.data.size();
      Decompress_status status = Decompress_status::Ok;
      Pair_times t = median_pair(
          reps,
          [&] {
            Decompress_status r =
                decompress(set.algorithm, stored.data(), stored.size(), dst.data(), n);
            if (r != Decompress_status::Ok)
              status = r;
          },
          [&] { rt::memcpy(copy.data(), k.data.data(), n); });
      if (status != Decompress_status::Ok || memcmp(dst.data(), k.data.data(), n) != 0) {
        printf("  %-10s %-9s decompression failed: %s\n", k.name, set.name,
               decompress_status_text(status));
        exit(1);
      }
      double plain = static_cast<double>(n), st = static_cast<double>(stored.size());
      printf("  %-10s %-9s %8s %9s %6.2f %10s %10s %10s %10s %6.2f %11s\n", k.name, set.name,
             format_size(n).c_str(), format_size(stored.size()).c_str(), plain / st,
             format_time(t.ours).c_str(), format_time(t.limit).c_str(),
             format_rate(plain, t.ours).c_str(), format_rate(plain, t.limit).c_str(), t.ratio(),
             break_even(plain, st, t.ours, t.limit).c_str());
      totals[s].plain += plain;
      totals[s].stored += st;
      totals[s].decompress += t.ours;
      totals[s].copy += t.limit;
    }
  }
  for (size_t s = 0; s < sizeof settings / sizeof *settings; ++s) {
    const Totals &t = totals[s];
    if (t.plain == 0)
      continue;
    printf("  %-10s %-9s %8s %9s %6.2f %10s %10s %10s %10s %6.2f %11s\n", "all three",
           settings[s].name, format_size(static_cast<uint64_t>(t.plain)).c_str(),
           format_size(static_cast<uint64_t>(t.stored)).c_str(), t.plain / t.stored,
           format_time(t.decompress).c_str(), format_time(t.copy).c_str(),
           format_rate(t.plain, t.decompress).c_str(), format_rate(t.plain, t.copy).c_str(),
           t.decompress / t.copy, break_even(t.plain, t.stored, t.decompress, t.copy).c_str());
  }
  if (!board_payload.empty())
    write_board_payload(board_payload, kinds, sizeof kinds / sizeof *kinds);
  printf(
      "  (break-even: the read rate of the firmware below which the stored bytes plus their\n"
      "   decompression take less time than the plain bytes plus their copy)\n");
}

}  // namespace bench
