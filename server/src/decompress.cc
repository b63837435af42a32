#include "decompress.h"

#include <limits.h>
#include <stdint.h>

#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_initStaticDCtx: a context in our own memory
extern "C" {
#include <lz4.h>
#include <zstd.h>
#include <zstd_errors.h>
}

#include "address.h"
#include "boot_assert.h"
#include "boot_modules/image_format.h"  // bytes_are
#include "le_bytes.h"

namespace {

// One block holds at most LZ4_MAX_INPUT_SIZE bytes; a larger announced size
// is more than any block gives, which the produced count then shows.
Decompress_status lz4_block(const void *src, size_t src_size, void *dst, size_t dst_size) {
  if (src_size == 0 || src_size > INT_MAX)
    return Decompress_status::Corrupt;
  int capacity = dst_size > LZ4_MAX_INPUT_SIZE ? LZ4_MAX_INPUT_SIZE : static_cast<int>(dst_size);
  int produced = LZ4_decompress_safe(static_cast<const char *>(src), static_cast<char *>(dst),
                                     static_cast<int>(src_size), capacity);
  if (produced < 0)
    return Decompress_status::Corrupt;
  return static_cast<size_t>(produced) == dst_size ? Decompress_status::Ok
                                                   : Decompress_status::Too_short;
}

// The decompression context lives in the workspace handed over (no heap);
// the host tests check that it is large enough for the library's context.
void *zstd_workspace;
ZSTD_DCtx *zstd_context;

ZSTD_DCtx *zstd_dctx() {
  if (!zstd_context) {
    BOOT_ASSERT(zstd_workspace != nullptr);
    zstd_context = ZSTD_initStaticDCtx(zstd_workspace, zstd_workspace_size);
    BOOT_ASSERT(zstd_context != nullptr);
  }
  return zstd_context;
}

Decompress_status zstd_frame(const void *src, size_t src_size, void *dst, size_t dst_size) {
  Decompress_status checked = zstd_frame_check(src, src_size, dst_size);
  if (checked != Decompress_status::Ok)
    return checked;
  size_t produced = ZSTD_decompressDCtx(zstd_dctx(), dst, dst_size, src, src_size);
  if (ZSTD_isError(produced))
    return ZSTD_getErrorCode(produced) == ZSTD_error_dstSize_tooSmall ? Decompress_status::Too_long
                                                                      : Decompress_status::Corrupt;
  return produced == dst_size ? Decompress_status::Ok : Decompress_status::Too_short;
}

// clang-format off
constexpr Decompressor table[] = {
    {Compression::Lz4,  "lz4",  lz4_block},
    {Compression::Zstd, "zstd", zstd_frame},
};
// clang-format on

// "lz4 and zstd", made when the loader is compiled: room for every name
// and a separator of up to five bytes (" and ") before it.
constexpr size_t names_size() {
  size_t n = 1;
  for (const Decompressor &d : table)
    n += __builtin_strlen(d.name) + 5;
  return n;
}
struct Names_text {
  char text[names_size()];
};
constexpr Names_text listed_names() {
  Names_text names{};
  size_t at = 0;
  auto append = [&names, &at](const char *text) {
    while (*text)
      names.text[at++] = *text++;
  };
  const size_t count = sizeof table / sizeof table[0];
  for (size_t i = 0; i < count; ++i) {
    if (i > 0)
      append(i + 1 == count ? " and " : ", ");
    append(table[i].name);
  }
  return names;
}
constexpr Names_text names_text = listed_names();

}  // namespace

const Decompressor_table decompressors = {table, table + sizeof table / sizeof table[0]};

namespace {

const Decompressor *decompressor(Compression algorithm) {
  for (const Decompressor &d : decompressors)
    if (d.id == algorithm)
      return &d;
  return nullptr;
}

}  // namespace

const char *compression_names() { return names_text.text; }

const char *compression_name(Compression algorithm) {
  const Decompressor *d = decompressor(algorithm);
  return d ? d->name : "?";
}

bool compression_from_value(const uint8_t *value, uint64_t length, Compression *out) {
  for (const Decompressor &d : decompressors)
    if (Boot_image::bytes_are(value, length, d.name, __builtin_strlen(d.name))) {
      *out = d.id;
      return true;
    }
  return false;
}

void set_zstd_workspace(void *memory) {
  zstd_workspace = memory;
  zstd_context = nullptr;
}

bool has_zstd_workspace() { return zstd_workspace != nullptr; }

// Exactly one standard frame. Legacy-format and skippable frames are
// refused before the library sees them: legacy decoding would allocate.
Decompress_status zstd_frame_check(const void *src, size_t src_size, size_t dst_size) {
  if (src_size < 4 || Le::load32(src) != ZSTD_MAGICNUMBER)
    return Decompress_status::Corrupt;
  size_t frame = ZSTD_findFrameCompressedSize(src, src_size);
  if (ZSTD_isError(frame) || frame != src_size)
    return Decompress_status::Corrupt;
  // A size in the frame header decides before anything is written.
  unsigned long long content = ZSTD_getFrameContentSize(src, src_size);
  if (content == ZSTD_CONTENTSIZE_ERROR)
    return Decompress_status::Corrupt;
  if (content != ZSTD_CONTENTSIZE_UNKNOWN && content != dst_size)
    return content > dst_size ? Decompress_status::Too_long : Decompress_status::Too_short;
  return Decompress_status::Ok;
}

Decompress_status decompress(Compression algorithm, const void *src, size_t src_size, void *dst,
                             size_t dst_size) {
  uint64_t s = to_address(src), d = to_address(dst);
  BOOT_ASSERT(src_size == 0 || dst_size == 0 || s + src_size <= d || d + dst_size <= s);
  const Decompressor *decoder = decompressor(algorithm);
  return decoder ? decoder->decode(src, src_size, dst, dst_size) : Decompress_status::Corrupt;
}

const char *decompress_status_text(Decompress_status status) {
  switch (status) {
  case Decompress_status::Ok: return "complete";
  case Decompress_status::Corrupt: return "not valid compressed data";
  case Decompress_status::Too_long: return "more output than announced";
  case Decompress_status::Too_short: return "less output than announced";
  }
  return "?";
}
