// Seeds for the ELF and kernel command line targets, made with the tests'
// ELF writer and kernel fixture.
#include "fakes/elf_writer.h"
#include "fakes/kernel_fixture.h"
#include "kip.h"
#include "seeds/seeds.h"
#include "support/elf_input.h"

namespace Seeds {
namespace {

std::string text(const Fake::Bytes &b) { return std::string(b.begin(), b.end()); }

void elf_seeds(Dir &dir) {
  using Fuzz::Elf_input;
  Fake::Kernel_fixture kernel;
  dir.add(Elf_input::encode(0, false, 0, text(kernel.build())));

  Fake::Kernel_fixture two_nodes;
  Fake::Kip_fields second;
  second.node = 1;
  second.strings = {"Tolvan test kernel", "utest_opts=0123456789", "abiver:3"};
  two_nodes.kips.push_back(second);
  two_nodes.options.push_back(Fake::options_record(1));
  dir.add(Elf_input::encode(0, false, 1, text(two_nodes.build())));

  Fake::Kernel_fixture moved;
  moved.base = 0x30000000;  // outside RAM: shifted
  moved.dynamic = true;
  dir.add(Elf_input::encode(0, true, 0, text(moved.build())));

  Fake::Kernel_fixture no_segments;
  no_segments.kip_segment = false;
  no_segments.options_segment = false;
  dir.add(Elf_input::encode(0, false, 0, text(no_segments.build())));

  // A one-byte zero-filled segment, and loaded memory that ends with the
  // fixed part of the kernel info page, where the descriptors would begin.
  Fake::Elf_writer one_byte = kernel.writer();
  one_byte.load(0x10300000, {}, 1);
  dir.add(Elf_input::encode(0, false, 0, text(one_byte.build())));
  Fake::Kernel_fixture short_page;
  short_page.kips[0].mem_desc_offset = q9_kernel_info_t::fixed_size;
  Fake::Elf_writer cut = short_page.writer();
  cut.segments[0].data.resize(short_page.kip_offset(0) + q9_kernel_info_t::fixed_size);
  cut.segments[0].memsz = cut.segments[0].data.size();
  cut.segments[1].memsz = q9_kernel_info_t::fixed_size;  // the Kip header
  dir.add(Elf_input::encode(0, false, 0, text(cut.build())));

  Fake::Elf_writer root;
  root.entry(0x10100000)
      .load(0x10100000, Fake::pattern(0x1234, 3), 0x3000)
      .segment(Fake::pt_load, 0x10104001, Fake::pattern(0x99, 4), 0x200, 0x1000, 3)
      .header(Fake::pt_dynamic, 0x10100800, 0x100);
  dir.add(Elf_input::encode(2, true, 0, text(root.build())));
  dir.add(Elf_input::encode(1, false, 0, text(root.build())));
}

void kernel_cmdline_seeds(Dir &dir) {
  // The version-string area: version text, features with placeholders, "".
  static const char area[] = "Tolvan test kernel\0utest_opts=0123456789\0abiver:3\0";
  dir.add_each(
      {
          "test_kernel -serial_esc",
          "test_kernel -kmemsize=8192 -nokmon -utest_opts=ab",
          "test_kernel -kmon_cmd=abc def -tbuf_entries 64 -out_buf=0x1000",
          " -wait -esc -comport 1 -utest_opts=abcdefghijkl",
          "test_kernel -kmemsizex -kmemsize=1",
      },
      lead_bytes({0x30}), std::string(1, '\0') + std::string(area, sizeof area));
}

}  // namespace

const Writer elf_writer("elf_fuzz", elf_seeds);
const Writer kernel_cmdline_writer("kernel_cmdline_fuzz", kernel_cmdline_seeds);

}  // namespace Seeds
