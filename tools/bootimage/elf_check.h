// The checks the loader makes before it loads the kernel, root pager or root
// task (its own program header walker, elf_segments.h), made here already so
// that a wrong file is refused at build time and reported by verify.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace bootimage {

// Empty when data is an ELF64 little-endian AArch64 executable (ET_EXEC or
// ET_DYN) with program headers, every one of which the loader accepts (its
// segment data inside the file); otherwise the reason. build refuses what
// this names.
std::string elf_executable_problem(const uint8_t *data, size_t size);

// The same without the ELF type, which the loader does not read: what
// verify counts as a problem.
std::string elf_loader_problem(const uint8_t *data, size_t size);
// The ELF type when it is neither ET_EXEC nor ET_DYN (a sound image may
// carry it, but it is probably not meant); empty otherwise.
std::string elf_type_warning(const uint8_t *data, size_t size);

}  // namespace bootimage

namespace bootimage {

// elf_loader_problem and elf_type_warning of a program whose bytes come
// piece by piece, in order (a module being unpacked), keeping only what the
// checks read: a small program whole, of a large one its ELF header and
// program headers.
class Streamed_elf_check {
public:
  explicit Streamed_elf_check(uint64_t size) : size(size) {}
  void take(const uint8_t *bytes, size_t n);
  // Once every byte was taken.
  std::string problem() const;
  std::string type_warning() const;

  // Programs up to this size are kept whole.
  static constexpr uint64_t whole_limit = uint64_t(16) << 20;

private:
  void take_entries(const uint8_t *bytes, uint64_t begin, size_t n);
  bool whole() const { return size <= whole_limit; }

  uint64_t size, at = 0;
  std::vector<uint8_t> kept;  // all bytes, or the header and then the table
  // The program header table as the header gives it, once it is complete
  // and the table lies inside the program.
  bool table = false;
  uint64_t phoff = 0, phentsize = 0, phnum = 0;
};

}  // namespace bootimage
