// Fills the manual page and the bash completion with what the tool's
// compression table says, so that they name the algorithms the tool has:
//   bootimage_fill_docs IN OUT
#include <stdio.h>

#include <fstream>
#include <sstream>
#include <string>

#include "bootimage/compression_choice.h"

namespace {

// Every line that holds the mark, or the mark alone, becomes the text.
void fill(std::string &text, const std::string &mark, const std::string &by, bool whole_line) {
  for (size_t at; (at = text.find(mark)) != std::string::npos;) {
    size_t begin = at, end = at + mark.size();
    if (whole_line) {
      begin = text.rfind('\n', at) + 1;
      end = text.find('\n', at) + 1;
    }
    text.replace(begin, end - begin, by);
  }
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: bootimage_fill_docs IN OUT\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  std::stringstream text;
  text << in.rdbuf();
  if (!in) {
    fprintf(stderr, "bootimage_fill_docs: cannot read %s\n", argv[1]);
    return 1;
  }
  std::string filled = text.str();
  fill(filled, "COMPRESSION CHOICES", bootimage::compression_manual(), true);
  fill(filled, "COMPRESSION_VALUES", bootimage::compression_values(), false);
  std::ofstream out(argv[2]);
  out << filled;
  out.close();
  if (!out) {
    fprintf(stderr, "bootimage_fill_docs: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
