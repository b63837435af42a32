// Decompression of a stored module straight into its final place, with
// Debian's lz4 (one raw block) and zstd (one standard frame).
#pragma once

#include <stddef.h>
#include <stdint.h>

// The algorithms a module may be stored with: lz4 (one raw block), zstd
// (one standard frame).
enum class Compression { Lz4, Zstd };

enum class Decompress_status {
  Ok,         // exactly the announced bytes were written
  Corrupt,    // not valid data of the algorithm; for lz4 also more output than announced
  Too_long,   // valid data, but more output than announced (nothing past it is written)
  Too_short,  // valid data that ends before the announced size
};

// One entry per algorithm the loader unpacks: the "compress" attribute
// value that names it and its decoder (the contract of decompress).
struct Decompressor {
  Compression id;
  const char *name;
  Decompress_status (*decode)(const void *src, size_t src_size, void *dst, size_t dst_size);
};
// The table, in the order messages name the algorithms.
struct Decompressor_table {
  const Decompressor *first, *last;
  const Decompressor *begin() const { return first; }
  const Decompressor *end() const { return last; }
};
extern const Decompressor_table decompressors;

// The "compress" attribute value of each: "lz4", "zstd".
const char *compression_name(Compression algorithm);
// Every algorithm's name, for messages: "lz4 and zstd".
const char *compression_names();
// The algorithm a "compress" value names; false for any other value.
bool compression_from_value(const uint8_t *value, uint64_t length, Compression *out);

// Decompresses the stored bytes [src, src + src_size) into exactly
// [dst, dst + dst_size), the announced uncompressed size. On any input
// nothing outside the destination is written; unless the status is Ok the
// destination's contents are unspecified. The two ranges must not overlap.
Decompress_status decompress(Compression algorithm, const void *src, size_t src_size, void *dst,
                             size_t dst_size);

// The checks of a zstd module made before anything is written: one
// standard frame that fills the stored bytes, and a content size in its
// header, if any, equal to the announced size. Ok: the frame may be decoded.
Decompress_status zstd_frame_check(const void *src, size_t src_size, size_t dst_size);

// The zstd decoder keeps its context in memory that the program hands over
// before the first zstd frame: zstd_workspace_size bytes, 8-byte aligned
// (the loader takes firmware pages for it when it finds a zstd module, see
// zstd_workspace.h). A zstd frame before that is the program's fault and
// ends in the fatal path. Handing over other memory (or null) starts a new
// context there.
constexpr size_t zstd_workspace_size = 96 * 1024;
void set_zstd_workspace(void *memory);
bool has_zstd_workspace();

// The status as a few words for a fatal message, e.g. "more output than announced".
const char *decompress_status_text(Decompress_status status);
