// Group 6: the loader's module decompression (lz4 and zstd, through
// decompress()) against rt::memcpy of the same output bytes, on realistic
// data: AArch64 ELF files, C and C++ headers, random bytes.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace bench {

// The realistic system data: AArch64 ELF files (elf bytes), headers (text
// bytes) and random bytes, in that order; fewer when the machine has less.
std::vector<uint8_t> realistic_data(size_t elf, size_t text, size_t random);
// The same as files for a boot image: DIR/elf.bin (16 MiB), DIR/text.txt
// (8 MiB), DIR/random.bin (8 MiB). False, with a message, when it cannot.
bool write_system_data(const std::string &dir);

// board_payload: when not empty, also writes there the stored bytes of a
// smaller cut of the same data for the board program (bench/board).
void run_decompress_group(unsigned reps, const std::string &board_payload);

}  // namespace bench
