// The ELF loader's segment copy (load_binary with one load segment and no
// zero fill) against glibc's memcpy of the same bytes between the same
// addresses. Small segments are timed as a batch of loads, so the per-load
// work around the copy (its progress line, two region look-ups) shows in
// the 1 KiB figures.
#include "segment_bench.h"

#include <stdio.h>
#include <string.h>

#include "elf_loader.h"
#include "fakes/elf_writer.h"
#include "fakes/recording_console.h"
#include "fakes/sim_ram.h"
#include "fakes/test_platform.h"
#include "region.h"
#include "timing.h"
#include "uefi/output.h"

namespace bench {
namespace {

// The simulated RAM spans 256 MiB. The target lies at its start and the file 128 MiB higher, so
// even the 64 MiB segment and its headers fit without overlap.
constexpr uint64_t ram_base = 0x10000000, ram_size = 0x10000000;
constexpr uint64_t target_base = 0x10000000, file_base = 0x18000000;

struct Placement {
  const char *name;
  unsigned file_misalign;  // source: bytes past an 8-byte boundary
  unsigned target_misalign;
};

const Placement placements[] = {
    {"aligned", 0, 0},
    {"src+3", 3, 0},
    {"dst+3", 0, 3},
};

// Volatile, so the pointer is loaded at run time and the compiler cannot replace the call with
// inline code of its own.
void *volatile libc_memcpy_ptr = reinterpret_cast<void *>(::memcpy);

}  // namespace

void run_segment_copy_group(unsigned reps) {
  printf("\n  ELF segment copy (load_binary) against libc memcpy of the same bytes\n");
  printf("  %-28s %-8s %-12s %11s %11s %10s %7s\n", "routine", "size", "placement", "loader",
         "libc", "rate", "ratio");
  Fake::Sim_ram ram(ram_base, ram_size);
  Fake::Test_platform platform;
  Fake::Platform_scope scope(&platform);
  Fake::Console_capture capture;
  auto libc_memcpy = reinterpret_cast<void *(*)(void *, const void *, size_t)>(libc_memcpy_ptr);
  for (uint64_t size : {uint64_t(1024), uint64_t(64 * 1024), uint64_t(64u << 20)}) {
    for (const Placement &p : placements) {
      // With dst+3 the segment loads at 0x10000003.
      const uint64_t paddr = target_base + p.target_misalign;
      Fake::Elf_writer w;
      w.entry(paddr).segment(Fake::pt_load, paddr, Fake::pattern(size, 9), size, 0x1000,
                             p.file_misalign);
      Fake::Bytes file = w.build();
      memcpy(ram.ptr(file_base), file.data(), file.size());
      Module_view view{file_base, file_base + file.size(), "segment", nullptr};
      // Both lists are set up again for each case, so the regions of the previous one cannot clash
      // with this one.
      init_ram_list(Region_list::no_bound);
      init_regions_list();
      ram_list.add(Region::start_size(ram_base, ram_size, ".ram", Region::Ram));
      uint64_t offset = 0;
      // Takes the offset by address; every timed load below then gets the resulting value.
      reserve_binary(view, Region::Root, &offset, 0);
      // The segment's place in the file is read back from the program header just built, so libc
      // copies from the loader's own source address, misalignment included.
      const uint64_t file_offset =
          Fake::get(file, Fake::Elf_writer::phdr(0), Elf64::Program_header::p_offset);
      const void *src = ram.ptr(file_base + file_offset);
      void *dst = ram.ptr(paddr);

      // Each timed run moves at least 16 MiB, to be long against the clock: 16384 loads of 1 KiB,
      // 256 of 64 KiB, or a single one of 64 MiB.
      const unsigned calls = size >= (16u << 20) ? 1 : static_cast<unsigned>((16u << 20) / size);
      Pair_times t = median_pair(
          reps,
          [&] {
            for (unsigned i = 0; i < calls; ++i)
              load_binary(view, "[ROOTTASK]", offset);
            // Inside the timed part, so the loader's side also pays for its progress output.
            // Clearing the text keeps the capture from growing over the runs.
            rt::fflush_stdout();
            capture.console.text.clear();
          },
          [&] {
            for (unsigned i = 0; i < calls; ++i) {
              libc_memcpy(dst, src, size);
              // Without this the compiler could drop repeated copies of the same bytes.
              clobber();
            }
          });
      if (memcmp(dst, src, size) != 0) {
        fprintf(stderr, "segment bench: the segment was not copied\n");
        exit(1);
      }
      // Times are shown per load. The ratio needs no division, as both sides made the same number
      // of calls.
      printf("  %-28s %-8s %-12s %11s %11s %10s %7.2f\n", "ELF segment copy",
             format_size(size).c_str(), p.name, format_time(t.ours / calls).c_str(),
             format_time(t.limit / calls).c_str(),
             format_rate(static_cast<double>(size), t.ours / calls).c_str(), t.ratio());
    }
  }
}

}  // namespace bench
