// Group 6: the loader's module decompression (lz4 and zstd, through
// decompress()) against rt::memcpy of the same output bytes, on realistic
// data: AArch64 ELF files, C and C++ headers, random bytes.
#pragma once

#include <string>

namespace bench {

// board_payload: when not empty, also writes there the stored bytes of a
// smaller cut of the same data for the board program (bench/board).
void run_decompress_group(unsigned reps, const std::string &board_payload);

}  // namespace bench
