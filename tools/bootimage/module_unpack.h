// A compressed module unpacked the way the loader unpacks it, but in
// bounded pieces: each piece of the bytes the kernel sees goes to a sink
// (the MD5, an output file) and is dropped. zstd frames are streamed with
// a window of at most stream_window_max bytes in memory; a frame that asks
// for a larger window is unpacked into a temporary file instead, whose
// pages the system can write out. An lz4 block can only be unpacked whole
// (its matches reach back anywhere in the output): it takes as much memory
// as its announced size, at most what one block can give.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "bootimage/compression_choice.h"  // Unpack_sink
#include "decompress.h"

namespace bootimage {

struct Image_module;

constexpr uint64_t stream_window_max = uint64_t(1) << 25;
// The pieces handed to the sink, at most.
constexpr size_t unpack_piece_size = size_t(1) << 20;

// The stored bytes of a compressed module unpacked into sink, piece by
// piece in order; the status is what the loader's decompress() gives on
// the same bytes. On any status but Ok the sink may have had part of the
// output. release_source: the stored bytes are a file mapping whose pages
// may be dropped once read.
Decompress_status unpack_module(const Image_module &m, const Unpack_sink &sink,
                                bool release_source = false);

// The same on stored bytes (algorithm, announced size).
Decompress_status unpack_stream(Compression algorithm, const uint8_t *src, size_t src_size,
                                uint64_t size, const Unpack_sink &sink,
                                bool release_source = false);

// Lets the system drop the pages of [data, data + size) that lie wholly
// inside: bytes of a file mapping that were read once and are done with.
void release_pages(const uint8_t *data, size_t size);

}  // namespace bootimage
