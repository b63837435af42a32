// Sizes come from the linked ELF file before the PE32+ conversion: section
// sizes from `size -A`, the zero-initialised range (which the link keeps
// inside .data, stored as zeros) from the _bss/_bss_end symbols.
#include "footprint_bench.h"

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <map>
#include <string>

#include "boot_bench.h"

namespace bench {
namespace {

// Runs a command and calls line for each line of its output; false when it
// could not run or failed.
template <typename F> bool each_output_line(const std::string &command, F line) {
  // The command goes through the shell, so a missing tool still gives a stream: it just has no
  // output and pclose reports a nonzero status.
  FILE *p = popen(command.c_str(), "r");
  if (!p)
    return false;
  char buf[512];
  // A line longer than 511 characters reaches the callback in pieces, each treated as a line of
  // its own.
  while (fgets(buf, sizeof buf, p))
    line(buf);
  return pclose(p) == 0;
}

std::map<std::string, unsigned long long> section_sizes(const std::string &elf) {
  std::map<std::string, unsigned long long> sizes;
  each_output_line("aarch64-linux-gnu-size -A '" + elf + "'", [&](const char *l) {
    char name[128];
    unsigned long long size, addr;
    // Headings and the closing total do not give a name followed by two numbers, so fewer than
    // three conversions succeed and they are skipped.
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
    // The row index is read with %*u, which does not count, so a full row gives 7. The value is
    // hexadecimal, the size decimal. A row without a name gives 6 and is dropped; for a repeated
    // name the last row wins.
    if (sscanf(l, "%*u: %llx %llu %31s %31s %31s %31s %127s", &value, &size, type, bind, vis, ndx,
               name) == 7)
      values[name] = value;
  });
  return values;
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
  // A failed tool shows up here as an empty map. Testing the symbols with count matters because
  // operator[] below would add a missing one as 0 and print a wrong figure.
  if (stat(efi.c_str(), &st) != 0 || sections.empty() || !syms.count("_bss") ||
      !syms.count("_bss_end") || !syms.count("_edata")) {
    printf("  sizes not available: no target build in %s (or no aarch64 binutils)\n",
           target_dir.c_str());
  } else {
    const unsigned long long bss = syms["_bss_end"] - syms["_bss"];
    row("text", sections[".text"], "(.text: code and read-only data)");
    // The zero-initialised range is counted inside .data, so it is taken out here: 0x5000 bytes of
    // .data with a range of 0x3000 leave 8192.
    row("data", sections[".data"] - bss, "(.data without the zero-initialised part)");
    row("bss", bss, "(zero-initialised, kept inside .data as zeros)");
    // A section the link left out reads as 0 from the map and adds nothing.
    row("relocations and dynamic", sections[".rela.dyn"] + sections[".dynamic"],
        "(.rela.dyn, .dynamic: read by the self-relocation)");
    // The symbol's address serves as a size, which holds for an image linked at address 0.
    row("loaded image", syms["_edata"], "(up to _edata: what the firmware loads)");
    row("file bootstrap.efi", static_cast<unsigned long long>(st.st_size), "(PE32+)");
  }
  // Printed even without a target build, since this figure comes from the host.
  row("stack high-water, whole boot", boot_stack_high_water(), "(host build, x86-64)");
  printf(
      "    One whole boot (16 modules) runs on a thread whose 1 MiB stack was\n"
      "    filled with a pattern; the figure is the distance from the thread\n"
      "    function's frame down to the lowest byte that lost the pattern. It\n"
      "    includes the frames of the host fakes the boot calls (console, platform).\n");
}

}  // namespace bench
