#include "bootimage/elf_check.h"

#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "elf_format.h"
#include "fakes/elf_writer.h"
#include "le_bytes.h"

using namespace bootimage;
using Elf64::File_header;
using Elf64::Program_header;

namespace {

using Bytes = std::vector<uint8_t>;

// The problem and the type warning, on one line.
std::string streamed(const Bytes &program, size_t piece) {
  Streamed_elf_check check(program.size());
  for (size_t at = 0; at < program.size(); at += piece)
    check.take(program.data() + at, std::min(piece, program.size() - at));
  return check.problem() + " | " + check.type_warning();
}

// The program header table moved to offset at, with entries entry bytes
// apart, each a copy of the one load segment.
void move_table(Bytes &b, uint64_t at, uint64_t entry, uint64_t count) {
  Bytes ph(b.begin() + File_header::size, b.begin() + File_header::size + Program_header::size);
  for (uint64_t i = 0; i < count; ++i)
    memcpy(&b[at + i * entry], ph.data(), ph.size());
  Le::store(b.data(), File_header::e_phoff, at);
  Le::store(b.data(), File_header::e_phentsize, entry);
  Le::store(b.data(), File_header::e_phnum, count);
}

// Fed piece by piece, a program gets the verdict the loader's checks give on
// its whole bytes, for programs kept whole and for large ones of which only
// the headers are kept.
TEST(Streamed_elf_check, AgreesWithTheCheckOnTheWholeProgram) {
  const uint64_t mib = 1 << 20;
  auto keep = [](Bytes &) {};
  const struct {
    const char *what;
    std::function<void(Bytes &)> edit;
    bool large_only = false;  // moves the table beyond a small program's end
  } cases[] = {
      {"as built", keep},
      {"table at the end", [](Bytes &b) { move_table(b, b.size() - 56, 56, 1); }},
      {"table across a piece boundary", [&](Bytes &b) { move_table(b, mib - 20, 56, 1); }, true},
      {"entries a page apart", [&](Bytes &b) { move_table(b, 3 * mib + 100, 4096, 3); }, true},
      {"entries wider than a header", [&](Bytes &b) { move_table(b, 5 * mib, 64, 200); }, true},
      {"table inside the header", [](Bytes &b) { Le::store(b.data(), File_header::e_phoff, 8); }},
      {"table at offset 0", [](Bytes &b) { Le::store(b.data(), File_header::e_phoff, 0); }},
      {"table past the end",
       [](Bytes &b) { Le::store(b.data(), File_header::e_phoff, b.size() - 10); }},
      {"table far past the end",
       [](Bytes &b) { Le::store(b.data(), File_header::e_phoff, b.size() + 4096); }},
      {"entries too small", [](Bytes &b) { Le::store(b.data(), File_header::e_phentsize, 40); }},
      {"no program headers", [](Bytes &b) { Le::store(b.data(), File_header::e_phnum, 0); }},
      {"segment past the end",
       [](Bytes &b) { Le::store(&b[File_header::size], Program_header::p_filesz, b.size() + 1); }},
      {"not ELF", [](Bytes &b) { b[1] = 'X'; }},
      {"for x86-64", [](Bytes &b) { Le::store(b.data(), File_header::e_machine, 62); }},
      {"a relocatable object", [](Bytes &b) { Le::store(b.data(), File_header::e_type, 1); }},
  };
  for (size_t size : {size_t(0x3000), size_t(Streamed_elf_check::whole_limit + 3 * 4096 + 5)}) {
    const Bytes program = Fake::tiny_elf(size, 1);
    for (const auto &c : cases) {
      const bool large = size > Streamed_elf_check::whole_limit;
      if (c.large_only && !large)
        continue;
      Bytes b = program;
      c.edit(b);
      const std::string whole =
          elf_loader_problem(b.data(), b.size()) + " | " + elf_type_warning(b.data(), b.size());
      for (size_t piece : {size_t(1) << 20, size_t(4093), size_t(7)}) {
        if (piece < 4096 && large)
          piece = piece * 97;  // small pieces, but not millions of them
        EXPECT_EQ(streamed(b, piece), whole)
            << c.what << ", " << size << " bytes, pieces of " << piece;
      }
    }
  }
}

}  // namespace
