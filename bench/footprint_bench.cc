// Sizes come from the linked ELF file before the PE32+ conversion: section
// sizes from `size -A`, the zero-initialised range (which the link puts last,
// behind the file's end at _file_end) from the _bss/_bss_end symbols.
#include "footprint_bench.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "boot_bench.h"
#include "decompress.h"

namespace bench {
namespace {

// Runs a command and calls line for each line of its output; false when it
// could not run or failed.
template <typename F> bool each_output_line(const std::string &command, F line) {
  // popen hands the command to a shell, so a missing binutils program does not show up here as a
  // null pointer. It shows up as a non-zero exit status in pclose below.
  FILE *p = popen(command.c_str(), "r");
  if (!p)
    return false;
  char buf[512];
  // fgets returns at most 511 characters, so a longer output line reaches the callback in several
  // pieces.
  while (fgets(buf, sizeof buf, p))
    line(buf);
  return pclose(p) == 0;
}

std::map<std::string, unsigned long long> section_sizes(const std::string &elf) {
  std::map<std::string, unsigned long long> sizes;
  // The result of the command is not looked at: when it fails, the map is normally empty, and
  // run_footprint_group takes an empty map as "no target build".
  each_output_line("aarch64-linux-gnu-size -A '" + elf + "'", [&](const char *l) {
    char name[128];
    unsigned long long size, addr;
    // The count of three conversions picks out the table rows. The column heading stops at its
    // second word, which is not a number, and the "Total" row has only one number, so neither gets
    // into the map.
    if (sscanf(l, "%127s %llu %llu", name, &size, &addr) == 3)
      sizes[name] = size;
  });
  return sizes;
}

std::map<std::string, unsigned long long> symbols(const std::string &elf) {
  std::map<std::string, unsigned long long> values;
  each_output_line("aarch64-linux-gnu-readelf -sW '" + elf + "'", [&](const char *l) {
    unsigned long long value, size;
    char type[32], bind[32], vis[32], ndx[32], name[128];
    // The leading "%*u:" reads the row number without counting it, so a full row gives 7
    // conversions. Rows without a name give 6 and headings fewer, so both are skipped. When a name
    // occurs twice, the later row wins.
    if (sscanf(l, "%*u: %llx %llu %31s %31s %31s %31s %127s", &value, &size, type, bind, vis, ndx,
               name) == 7)
      values[name] = value;
  });
  return values;
}

// The code and read-only data that the link kept from each decoder's
// objects (cmake/decoders.cmake), from the link map: input sections of
// objects compiled from deps/src/zstd and deps/src/lz4.
struct Decoder_sizes {
  unsigned long long zstd = 0, lz4 = 0;
};
Decoder_sizes decoder_sizes(const std::string &map_file) {
  Decoder_sizes sizes;
  std::ifstream in(map_file);
  std::string line, pending;
  bool memory_map = false;
  while (std::getline(in, line)) {
    // The linker lists discarded input sections ahead of this heading. Counting them would add
    // code that is not in the linked file, so lines are skipped until the heading has been seen.
    if (!memory_map) {
      memory_map = line.rfind("Linker script and memory map", 0) == 0;
      continue;
    }
    std::istringstream words(line);
    std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
    std::string section;
    const std::string *object = nullptr;
    unsigned long long size = 0;
    // The linker puts a long section name on a line of its own and continues with address, size
    // and object on the next. The name waits in pending for that line.
    if (w.size() == 1 && line.rfind(" .", 0) == 0) {
      pending = w[0];
      continue;
    }
    // An input section is indented by one space, while an output section starts in the first
    // column and does not match. For " .text 0x1000 0x1c4 a.o" the size is w[2], 0x1c4, which is
    // 452 bytes.
    if (w.size() == 4 && line.rfind(" .", 0) == 0) {
      section = w[0], object = &w[3], size = strtoull(w[2].c_str(), nullptr, 16);
    } else if (w.size() == 3 && !pending.empty() && w[0].rfind("0x", 0) == 0) {
      section = pending, object = &w[2], size = strtoull(w[1].c_str(), nullptr, 16);
    }
    // A pending name holds for the very next line only, so that it cannot attach to an unrelated
    // line further down.
    pending.clear();
    // Matching by prefix also takes in per-function and per-object sections such as .text.name or
    // .rodata.name.
    if (!object || (section.rfind(".text", 0) != 0 && section.rfind(".rodata", 0) != 0))
      continue;
    if (object->find("/deps/src/zstd/") != std::string::npos)
      sizes.zstd += size;
    else if (object->find("/deps/src/lz4/") != std::string::npos)
      sizes.lz4 += size;
  }
  return sizes;
}

// The longest run of zero bytes in the file.
unsigned long long longest_zero_run(const std::string &file) {
  std::ifstream in(file, std::ios::binary);
  unsigned long long longest = 0, run = 0;
  for (char c; in.get(c);) {
    // For the bytes 0 0 5 0 run goes 1, 2, 0, 1 and longest ends at 2. A file that cannot be
    // opened gives 0.
    run = c == 0 ? run + 1 : 0;
    longest = run > longest ? run : longest;
  }
  return longest;
}

void row(const char *what, unsigned long long bytes, const char *note) {
  printf("  %-30s %9llu bytes  %s\n", what, bytes, note);
}

}  // namespace

void run_footprint_group(const std::string &target_dir) {
  printf("\n== 4. Footprint: bootstrap.efi without modules; stack ==\n");
  const std::string so = target_dir + "/bootstrap.so", efi = target_dir + "/bootstrap.efi";
  struct stat st;
  auto sections = section_sizes(so);
  auto syms = symbols(so);
  // The three symbols are checked before use, because operator[] on a map would quietly insert a
  // missing one as 0 and print a wrong size.
  if (stat(efi.c_str(), &st) != 0 || sections.empty() || !syms.count("_bss") ||
      !syms.count("_bss_end") || !syms.count("_edata")) {
    printf("  sizes not available: no target build in %s (or no aarch64 binutils)\n",
           target_dir.c_str());
  } else {
    const unsigned long long bss = syms["_bss_end"] - syms["_bss"];
    row("text", sections[".text"], "(.text: code and read-only data)");
    row("data", sections[".data"], "(.data: initialised data)");
    row("bss", bss, "(zero-initialised: not in the file, the firmware zero-fills it)");
    // Neither section is checked above; one that the link left out counts as 0 here.
    row("relocations and dynamic", sections[".rela.dyn"] + sections[".dynamic"],
        "(.rela.dyn, .dynamic: read by the self-relocation)");
    row("loaded image", syms["_edata"], "(up to _edata: SizeOfImage, bss included)");
    row("file bootstrap.efi", static_cast<unsigned long long>(st.st_size),
        "(PE32+, up to _file_end; at most 196608, 192 KiB)");
    // Without a link map the reading loop ends at once, and both decoder rows show 0.
    Decoder_sizes decoders = decoder_sizes(target_dir + "/bootstrap.map");
    row("  zstd decoder", decoders.zstd, "(its code and read-only data in the file)");
    row("  lz4 decoder", decoders.lz4, "(the same)");
    row("  longest run of zeros", longest_zero_run(efi), "(in the file)");
    row("zstd workspace", zstd_workspace_size, "(firmware pages at run time, not in the file)");
  }
  // This row stands outside the branch because it is measured in the host program and needs no
  // target build.
  row("stack high-water, whole boot", boot_stack_high_water(), "(host build, x86-64)");
  printf(
      "    One whole boot (16 modules) runs on a thread whose 1 MiB stack was\n"
      "    filled with a pattern; the figure is the distance from the thread\n"
      "    function's frame down to the lowest byte that lost the pattern. It\n"
      "    includes the frames of the host fakes the boot calls (console, platform).\n");
}

}  // namespace bench
