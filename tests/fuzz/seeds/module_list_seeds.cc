// Seeds for the list-file reader: list files as the help, the README and
// the tests write them, and the lines it refuses.
#include <string>

#include "seeds/seeds.h"

namespace Seeds {
namespace {

void module_list_seeds(Dir &dir) {
  using namespace std::string_literals;
  dir.add_each({
      "kernel test_kernel -- -serial_esc\nzorbin zorbin\nroottask roottask -- config.txt\n",
      ("# modules\nkernel /abs/test_kernel reloc=y\nrootpager zorbin nodes=0-3:5\n"
       "module config.txt nodes= # a comment\n\nother app.bin -- a -- b\n"),
      "roottask roottask nodes=1x\nkernel\n",
      "kernel k compress=zstd:19\r\nmodule data.bin compress=lz4 nodes=0\t reloc=y\n",
      "kernel k -- config.txt ar\0gs\n"s,
      "module m a=1 b=2 a=3\n",
      "bogus\x1b[31m x\nmodule m \x07\n-- alone\n",
      "kernel sub/dir/k\nmodule ../up.bin\n\t# only a comment\n",
  });
}

}  // namespace

const Writer module_list_writer("module_list_fuzz", module_list_seeds);

}  // namespace Seeds
