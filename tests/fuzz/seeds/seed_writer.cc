#include <stdio.h>
#include <sys/stat.h>

#include <fstream>
#include <stdexcept>

#include "seeds/seeds.h"

namespace Seeds {

Dir::Dir(const std::string &root, const std::string &target) : path(root + "/" + target) {
  mkdir(root.c_str(), 0755);
  mkdir(path.c_str(), 0755);
}

void Dir::add(const std::string &bytes) {
  std::string name = path + "/seed" + std::to_string(count++);
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out)
    throw std::runtime_error("cannot write " + name);
}

}  // namespace Seeds

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <seed directory>\n", argv[0]);
    return 2;
  }
  std::string root = argv[1];
  struct Target {
    const char *name;
    void (*write)(Seeds::Dir &);
  };
  static const Target targets[] = {
      {"format_fuzz", Seeds::format_seeds},
      {"strtol_fuzz", Seeds::strtol_seeds},
      {"cmdline_fuzz", Seeds::cmdline_seeds},
  };
  for (const Target &t : targets) {
    Seeds::Dir dir(root, t.name);
    t.write(dir);
  }
  return 0;
}
