// The check the loader makes before it loads the kernel, root pager or root
// task, made here already so that a wrong file is refused at build time.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace bootimage {

// Empty when data is an ELF64 little-endian AArch64 executable (ET_EXEC or
// ET_DYN) whose program headers lie inside it; otherwise the reason.
std::string elf_executable_problem(const uint8_t *data, size_t size);

}  // namespace bootimage
