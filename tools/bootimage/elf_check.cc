/*
 * Decides whether the loader would accept a program, from a buffer or from bytes that arrive in
 * pieces. The buffer functions test the header fields first and then leave the program headers to
 * elf_image_problem. Streamed_elf_check gathers what those functions read and hands it to them at
 * the end, so both ways give their verdict through the same code. take() must get the bytes in
 * order, because their offsets come from a running count.
 */
#include "bootimage/elf_check.h"

#include "elf_format.h"
#include "elf_segments.h"

#include <string.h>

#include <algorithm>

namespace bootimage {

using Elf64::File_header;

std::string elf_loader_problem(const uint8_t *data, size_t size) {
  // Each size test precedes the loads it covers: the identification bytes suffice for magic, class
  // and byte order, the fields after them need the whole header.
  if (size < File_header::ident_size || Le::load(data, File_header::ei_magic) != Elf64::magic)
    return "not an ELF file";
  if (Le::load(data, File_header::ei_class) != Elf64::class_64)
    return "not a 64-bit ELF file";
  if (Le::load(data, File_header::ei_data) != Elf64::data_little_endian)
    return "not a little-endian ELF file";
  if (size < File_header::size)
    return "ELF header truncated";
  uint64_t machine = Le::load(data, File_header::e_machine);
  if (machine != Elf64::machine_aarch64)
    return "not an AArch64 ELF file (machine " + std::to_string(machine) + ")";
  if (Le::load(data, File_header::e_phnum) == 0)
    return "ELF file without program headers";
  if (const char *problem = elf_image_problem(data, size))
    return std::string("the loader would refuse it: ") + problem;
  return "";
}

std::string elf_type_warning(const uint8_t *data, size_t size) {
  if (size < File_header::size)
    return "";
  uint64_t type = Le::load(data, File_header::e_type);
  if (type != Elf64::type_executable && type != Elf64::type_shared)
    return "not an ELF executable (type " + std::to_string(type) + ")";
  return "";
}

// The type is looked at only when the loader's checks pass, so the more serious reason is the one
// reported.
std::string elf_executable_problem(const uint8_t *data, size_t size) {
  std::string p = elf_loader_problem(data, size);
  return p.empty() ? elf_type_warning(data, size) : p;
}

}  // namespace bootimage

namespace bootimage {

using Elf64::Program_header;

void Streamed_elf_check::take(const uint8_t *bytes, size_t n) {
  if (whole()) {
    if (kept.empty())
      kept.reserve(static_cast<size_t>(size));
    kept.insert(kept.end(), bytes, bytes + n);
    at += n;
    return;
  }
  // The header may arrive split over several pieces. Once it is complete, the rest of the current
  // piece goes on to the table code below.
  if (at < File_header::size) {
    size_t head = static_cast<size_t>(std::min<uint64_t>(n, File_header::size - at));
    kept.insert(kept.end(), bytes, bytes + head);
    at += head;
    bytes += head;
    n -= head;
    if (at < File_header::size)
      return;
    phoff = Le::load(kept.data(), File_header::e_phoff);
    phentsize = Le::load(kept.data(), File_header::e_phentsize);
    phnum = Le::load(kept.data(), File_header::e_phnum);
    // The checks before the loader reads the table need only the header.
    table = phnum && phentsize >= Program_header::size && phoff <= size &&
            phentsize * (phnum - 1) + Program_header::size <= size - phoff;
    if (table) {
      // The table may overlap the header, so the header's own bytes are offered as entries too.
      // They are read from a copy, since resize may move kept and take_entries writes into it.
      std::vector<uint8_t> header(kept);
      kept.resize(File_header::size + phnum * Program_header::size);
      take_entries(header.data(), 0, File_header::size);
    }
  }
  if (table)
    take_entries(bytes, at, n);
  at += n;
}

// The parts of [begin, begin + n) that belong to entries, each entry's
// first Program_header::size bytes, packed behind the header.
void Streamed_elf_check::take_entries(const uint8_t *bytes, uint64_t begin, size_t n) {
  const uint64_t end = begin + n;
  // Starts at or just before the first entry that reaches past begin. With phoff 64, entries of 56
  // bytes and begin 200, i is (200 - 64 - 56) / 56 = 1; entry 1 ends at 176 and copies nothing,
  // entry 2 (176 to 232) is copied from 200 on.
  uint64_t i =
      begin > phoff + Program_header::size ? (begin - phoff - Program_header::size) / phentsize : 0;
  for (; i < phnum && phoff + i * phentsize < end; ++i) {
    uint64_t entry = phoff + i * phentsize;
    uint64_t from = std::max(entry, begin), to = std::min(entry + Program_header::size, end);
    if (from < to)
      memcpy(kept.data() + File_header::size + i * Program_header::size + (from - entry),
             bytes + (from - begin), to - from);
  }
}

std::string Streamed_elf_check::problem() const {
  if (at != size && (whole() || at < File_header::size))
    return "not an ELF file";
  if (whole())
    return elf_loader_problem(kept.data(), kept.size());
  // kept holds just the header here while the full size is passed, so the conditions behind table
  // must stay in step with what elf_image_problem refuses before it reads an entry.
  if (!table)
    return elf_loader_problem(kept.data(), size);
  // The header points at the packed table; the segments are checked
  // against the program's whole size.
  std::vector<uint8_t> packed(kept);
  // The edits go to a copy: kept stays as the file gave it, and problem() can be called again.
  Le::store(packed.data(), File_header::e_phoff, File_header::size);
  Le::store(packed.data(), File_header::e_phentsize, Program_header::size);
  return elf_loader_problem(packed.data(), size);
}

std::string Streamed_elf_check::type_warning() const {
  return elf_type_warning(kept.data(), std::min<uint64_t>(kept.size(), size));
}

}  // namespace bootimage
