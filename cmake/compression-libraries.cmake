# Debian's lz4 and zstd for the host side: the loader's sources built for the
# host unpack with them, the image tool compresses with them. Included by
# cmake/loader-libraries.cmake and tools/bootimage.
include_guard(GLOBAL)
find_library(LZ4_LIBRARY NAMES liblz4.a lz4 REQUIRED)
find_library(ZSTD_LIBRARY NAMES libzstd.a zstd REQUIRED)
find_path(LZ4_INCLUDE_DIR lz4.h REQUIRED)
find_path(ZSTD_INCLUDE_DIR zstd.h REQUIRED)
