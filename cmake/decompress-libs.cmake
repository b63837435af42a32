# The host's lz4 and zstd (Debian's liblz4-dev and libzstd-dev, installed by
# scripts/setup.sh) for the host and fuzz builds; the target build links the
# arm64 archives from deps/arm64 instead (cmake/target.cmake).
find_library(LZ4_LIBRARY NAMES liblz4.a lz4 REQUIRED)
find_library(ZSTD_LIBRARY NAMES libzstd.a zstd REQUIRED)
find_path(LZ4_INCLUDE_DIR lz4.h REQUIRED)
find_path(ZSTD_INCLUDE_DIR zstd.h REQUIRED)
set(DECOMPRESS_LIBRARIES ${LZ4_LIBRARY} ${ZSTD_LIBRARY})
set(DECOMPRESS_INCLUDE_DIRS ${LZ4_INCLUDE_DIR} ${ZSTD_INCLUDE_DIR})
