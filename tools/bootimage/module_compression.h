// Modules stored compressed: the tool compresses them when it builds an image
// (Debian's liblz4 and libzstd) and unpacks them with the loader's own
// decompression when it reads one, so that verify and extract accept
// exactly what the loader accepts.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "boot_modules/image_format.h"
#include "bootimage/compression_choice.h"
#include "decompress.h"

namespace bootimage {

struct Build_request;
struct Image_module;

// zstd's window is at most 2^zstd_window_log_max bytes (the window the tool
// streams through when it reads an image), and a build compresses with as
// many zstd workers as compress_memory_budget holds.
constexpr unsigned zstd_window_log_max = 25;
constexpr uint64_t compress_memory_budget = uint64_t(192) << 20;

// One zstd frame that records the content size and ends with a checksum of
// it, or one lz4 block (at most LZ4_MAX_INPUT_SIZE bytes of input).
std::vector<uint8_t> compress_bytes(const uint8_t *data, size_t size,
                                    const Compression_choice &choice);

// Compresses every module whose "compress" attribute names an algorithm,
// several at a time: its data becomes the stored bytes (a file's go to a
// scratch file in request.scratch_dir, read and written piece by piece;
// lz4 maps the file and writes its one block into the scratch file's
// pages), its packed field
// the size and MD5 of the bytes the kernel sees, and the attribute's value
// the bare algorithm name. "compress=none" is dropped. A module that would
// not get smaller is stored as it is, with a warning. request: checked by
// checked_request.
void compress_modules(Build_request &request, std::vector<std::string> *warnings);

// "0.41": stored bytes per unpacked byte, two decimals.
std::string ratio_text(uint64_t stored, uint64_t unpacked);

}  // namespace bootimage
