/*
 * Writes the seed files that the registered Writers produce, one directory per target. Each Writer
 * links itself into a global list during static initialization, so main finds the list complete.
 * write_all then hands each Writer a new Dir, whose add numbers the files from seed0.
 */
#include <stdio.h>
#include <sys/stat.h>

#include <fstream>
#include <stdexcept>

#include "seeds/seeds.h"

namespace Seeds {
namespace {
// Zeroed before constructors run, so Writers in other files can register in whatever order they
// are built.
Writer *writers;
}

Writer::Writer(const char *t, void (*w)(Dir &)) : target(t), write(w), next(writers) {
  writers = this;
}

Dir::Dir(const std::string &root, const std::string &target) : path(root + "/" + target) {
  // mkdir creates one level only, so the root must come first.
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

void Dir::add_each(const std::vector<std::string> &texts, const std::vector<std::string> &leads,
                   const std::string &tail) {
  // Two leads and three texts give seeds 0 to 2 for the first lead, 3 to 5 for the second.
  for (const std::string &lead : leads)
    for (const std::string &text : texts)
      add(lead + text + tail);
}

std::vector<std::string> lead_bytes(const std::vector<uint8_t> &values) {
  std::vector<std::string> leads;
  for (uint8_t v : values)
    leads.push_back(std::string(1, static_cast<char>(v)));
  return leads;
}

void write_all(const std::string &root) {
  for (Writer *w = writers; w; w = w->next) {
    Dir dir(root, w->target);
    w->write(dir);
  }
}

}  // namespace Seeds

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <seed directory>\n", argv[0]);
    return 2;
  }
  Seeds::write_all(argv[1]);
  return 0;
}
