// Seeds for the boot image target: images written by the image tool's own
// library on its synthetic loader template (for the image tool also one with
// a certificate table, and one with compressed modules).
#include "boot_modules/image_format.h"
#include "bootimage/image_writer.h"
#include "fakes/image_in_memory.h"
#include "fakes/image_requests.h"
#include "fakes/signature_stand_in.h"
#include "seeds/seeds.h"

namespace Seeds {
namespace {

using Fake::module;
std::vector<uint8_t> elf(size_t size, uint8_t seed, uint64_t paddr) {
  return Fake::tiny_elf(size, seed, paddr);
}

std::vector<uint8_t> image(std::vector<bootimage::Module_input> modules,
                           const std::string &cmdline = bootimage::default_loader_cmdline,
                           bool blocks_before_header = false) {
  bootimage::Build_request r = Fake::request(std::move(modules), cmdline);
  r.attribute_blocks_before_header = blocks_before_header;
  return Fake::build_image(nullptr, r).bytes;
}

std::vector<std::vector<uint8_t>> images() {
  using K = Module_kind;
  std::vector<std::vector<uint8_t>> out;
  out.push_back(image({module(K::Kernel, "test_kernel", elf(0x1234, 1, 0x200000), "-serial_esc"),
                       module(K::Zorbin, "zorbin", elf(0x800, 2, 0x300000)),
                       module(K::Roottask, "roottask", elf(0x2001, 3, 0x400000), "config.txt")}));
  out.push_back(
      image({module(K::Kernel, "test_kernel", elf(0x400, 1, 0x200000)),
             module(K::Zorbin, "zorbin", elf(0x400, 2, 0x300000), "", {{"nodes", "0-3:5"}}),
             module(K::Zorbin, "zorbin-b", elf(0x400, 4, 0x300000), "", {{"nodes", "6"}}),
             module(K::Roottask, "roottask", elf(0x400, 3, 0x400000), "", {{"reloc", "y"}}),
             module(K::Other, "config.txt", std::vector<uint8_t>(0x1001, 'x')),
             module(K::Other, "app.bin", std::vector<uint8_t>(7, 'y'))},
            "bootstrap -modaddr 0x01200000 -wait"));
  // The module attribute blocks below the header, where another writer may
  // put them.
  out.push_back(image({module(K::Kernel, "test_kernel", elf(0x400, 1, 0x200000)),
                       module(K::Zorbin, "zorbin", elf(0x400, 2, 0x300000), "", {{"nodes", "0-3"}}),
                       module(K::Roottask, "roottask", elf(0x400, 3, 0x400000), "",
                              {{"reloc", "y"}, {"nodes", "0"}})},
                      bootimage::default_loader_cmdline, true));
  std::vector<bootimage::Module_input> many = {
      module(K::Kernel, "test_kernel", elf(0x200, 1, 0x200000))};
  for (int i = 0; i < 20; ++i)
    many.push_back(module(K::Other, "m" + std::to_string(i), std::vector<uint8_t>(64, 'a' + i),
                          "arg" + std::to_string(i)));
  out.push_back(image(many));
  // Compressed: the programs with zstd, a text module with lz4, one plain.
  std::vector<bootimage::Module_input> packed = {
      module(K::Kernel, "test_kernel", elf(0x3000, 1, 0x200000), "", {{"compress", "zstd"}}),
      module(K::Zorbin, "zorbin", elf(0x1800, 2, 0x300000), "", {{"compress", "zstd"}}),
      module(K::Roottask, "roottask", elf(0x1800, 3, 0x400000), "",
             {{"reloc", "y"}, {"compress", "zstd"}}),
      module(K::Other, "config.txt", std::vector<uint8_t>(0x3001, 'x'), "", {{"compress", "lz4"}}),
      module(K::Other, "app.bin", std::vector<uint8_t>(7, 'y'))};
  out.push_back(image(packed));
  return out;
}

void boot_image_seeds(Dir &dir) {
  for (const std::vector<uint8_t> &i : images())
    dir.add(i);
}

// The image tool target: the same images, and list files as its help and
// tests write them.
void image_tool_seeds(Dir &dir) {
  std::vector<std::vector<uint8_t>> all = images();
  all.push_back(Fake::with_stand_in_signature(all.front()));
  for (const std::vector<uint8_t> &i : all)
    dir.add(std::string(1, 1) + std::string(i.begin(), i.end()));
  dir.add_each(
      {
          "kernel test_kernel -- -serial_esc\nzorbin zorbin\nroottask roottask -- config.txt\n",
          ("# modules\nkernel /abs/test_kernel reloc=y\nrootpager zorbin nodes=0-3:5\n"
           "module config.txt nodes= # a comment\n\nother app.bin -- a -- b\n"),
          "roottask roottask nodes=1x\nkernel\n",
      },
      lead_bytes({0}));
}

}  // namespace

const Writer boot_image_writer("boot_image_fuzz", boot_image_seeds);
const Writer image_tool_writer("image_tool_fuzz", image_tool_seeds);

}  // namespace Seeds
