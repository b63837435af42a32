// The checks the loader makes before it loads the kernel, root pager or root
// task (its own program header walker, elf_segments.h), made here already so
// that a wrong file is refused at build time and reported by verify.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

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
