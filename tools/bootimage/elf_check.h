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
// segment data inside the file); otherwise the reason.
std::string elf_executable_problem(const uint8_t *data, size_t size);

}  // namespace bootimage
