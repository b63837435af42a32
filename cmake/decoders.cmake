# The zstd and lz4 decoders of the AArch64 UEFI applications, compiled from
# Debian's sources of the installed libraries (deps/src, fetched by
# scripts/setup.sh): only the decompression side, no legacy formats, no
# tracing, no heap, every function and object in a section of its own so
# that the link keeps only what is called. Included by
# cmake/uefi-application.cmake.
#
# The zstd variant is chosen by measurement on the emulated boards
# (scripts/bench.sh 6): BOOT_ZSTD_OPTIMIZE is the optimisation level of the
# sources in BOOT_ZSTD_HOT (sequence decoding and the checksum: at -Os they
# cost a fifth of zstd's rate on the emulated Pi 3), BOOT_ZSTD_COLD_OPTIMIZE
# that of the rest (frame and block headers, tables, and Huffman decoding,
# which measured no slower at -Os); BOOT_ZSTD_SMALL_DECODERS keeps only the
# single-symbol Huffman and the short-offset sequence decoders;
# BOOT_LZ4_OPTIMIZE is lz4's level.

set(BOOT_DECODER_SOURCES ${BOOT_TREE}/deps/src CACHE PATH
    "Debian's zstd and lz4 sources (deps/src/zstd, deps/src/lz4), made by scripts/setup.sh")
set(BOOT_ZSTD_OPTIMIZE -O2 CACHE STRING "Optimisation of the zstd decoder's per-byte objects")
set(BOOT_ZSTD_COLD_OPTIMIZE -Os CACHE STRING "Optimisation of the zstd decoder's other objects")
set(BOOT_LZ4_OPTIMIZE -O2 CACHE STRING "Optimisation of the lz4 decoder's object")
option(BOOT_ZSTD_SMALL_DECODERS "zstd: single-symbol Huffman and short sequence decoders only" ON)

set(BOOT_ZSTD_LIB ${BOOT_DECODER_SOURCES}/zstd/lib)
set(BOOT_LZ4_LIB ${BOOT_DECODER_SOURCES}/lz4/lib)
set(BOOT_ZSTD_DECODER_SOURCES
    ${BOOT_ZSTD_LIB}/common/entropy_common.c ${BOOT_ZSTD_LIB}/common/error_private.c
    ${BOOT_ZSTD_LIB}/common/fse_decompress.c ${BOOT_ZSTD_LIB}/common/xxhash.c
    ${BOOT_ZSTD_LIB}/common/zstd_common.c ${BOOT_ZSTD_LIB}/decompress/huf_decompress.c
    ${BOOT_ZSTD_LIB}/decompress/zstd_ddict.c ${BOOT_ZSTD_LIB}/decompress/zstd_decompress.c
    ${BOOT_ZSTD_LIB}/decompress/zstd_decompress_block.c)
set(BOOT_ZSTD_HOT common/xxhash.c decompress/zstd_decompress_block.c
    CACHE STRING "The zstd sources (below lib/) built with BOOT_ZSTD_OPTIMIZE")
list(TRANSFORM BOOT_ZSTD_HOT PREPEND ${BOOT_ZSTD_LIB}/ OUTPUT_VARIABLE BOOT_ZSTD_HOT_SOURCES)
set(BOOT_ZSTD_COLD_SOURCES ${BOOT_ZSTD_DECODER_SOURCES})
list(REMOVE_ITEM BOOT_ZSTD_COLD_SOURCES ${BOOT_ZSTD_HOT_SOURCES})
set(BOOT_LZ4_DECODER_SOURCES ${BOOT_LZ4_LIB}/lz4.c)
foreach(f ${BOOT_ZSTD_DECODER_SOURCES} ${BOOT_LZ4_DECODER_SOURCES} ${BOOT_ZSTD_LIB}/zstd.h
          ${BOOT_LZ4_LIB}/lz4.h)
  if(NOT EXISTS ${f})
    message(FATAL_ERROR "${f} is missing: run scripts/setup.sh")
  endif()
endforeach()
# The decoders' headers, ahead of the unpacked packages' copies, and what
# every source that includes them needs: the libraries' functions not
# exported (the application's default), so that the link drops those the
# loader does not call.
set(BOOT_DECODER_INCLUDE_DIRS ${BOOT_ZSTD_LIB} ${BOOT_LZ4_LIB})
set(BOOT_DECODER_API_DEFINES ZSTDLIB_VISIBLE= ZSTDERRORLIB_VISIBLE= LZ4LIB_VISIBILITY=)

set(BOOT_DECODER_C_FLAGS
    -ffreestanding -fpic -fvisibility=hidden -fno-stack-protector -fno-asynchronous-unwind-tables
    -fno-unwind-tables -fno-strict-aliasing -ffunction-sections -fdata-sections
    ${BOOT_CODE_ALIGNMENT} -g
    -nostdinc -isystem ${BOOT_GCC_INCLUDE})
set(BOOT_ZSTD_DEFINES ZSTD_LEGACY_SUPPORT=0 ZSTD_NO_TRACE DEBUGLEVEL=0 ZSTD_DISABLE_ASM
    ZSTD_HEAPMODE=0 ZSTD_STRIP_ERROR_STRINGS)
if(BOOT_ZSTD_SMALL_DECODERS)
  list(APPEND BOOT_ZSTD_DEFINES HUF_FORCE_DECOMPRESS_X1 ZSTD_FORCE_DECOMPRESS_SEQUENCES_SHORT)
endif()

# boot_decoders(TARGET): the object library TARGET with both decoders.
function(boot_decoders target)
  add_library(${target} OBJECT ${BOOT_ZSTD_DECODER_SOURCES} ${BOOT_LZ4_DECODER_SOURCES})
  target_compile_options(${target} PRIVATE ${BOOT_DECODER_C_FLAGS})
  target_compile_definitions(${target} PRIVATE ${BOOT_DECODER_API_DEFINES})
  target_include_directories(${target} SYSTEM BEFORE PRIVATE
      ${BOOT_TREE}/server/include/freestanding)
  set_property(SOURCE ${BOOT_ZSTD_HOT_SOURCES} TARGET_DIRECTORY ${target} APPEND PROPERTY
               COMPILE_OPTIONS ${BOOT_ZSTD_OPTIMIZE})
  set_property(SOURCE ${BOOT_ZSTD_COLD_SOURCES} TARGET_DIRECTORY ${target} APPEND PROPERTY
               COMPILE_OPTIONS ${BOOT_ZSTD_COLD_OPTIMIZE})
  set_property(SOURCE ${BOOT_ZSTD_DECODER_SOURCES} TARGET_DIRECTORY ${target} APPEND PROPERTY
               COMPILE_DEFINITIONS ${BOOT_ZSTD_DEFINES})
  set_property(SOURCE ${BOOT_ZSTD_DECODER_SOURCES} TARGET_DIRECTORY ${target} APPEND PROPERTY
               COMPILE_OPTIONS -include ${BOOT_TREE}/server/include/freestanding/zstd_config.h)
  set_property(SOURCE ${BOOT_LZ4_DECODER_SOURCES} TARGET_DIRECTORY ${target} APPEND PROPERTY
               COMPILE_OPTIONS ${BOOT_LZ4_OPTIMIZE})
  # No allocating functions at all: a call to the heap cannot link.
  set_property(SOURCE ${BOOT_LZ4_DECODER_SOURCES} TARGET_DIRECTORY ${target} APPEND PROPERTY
               COMPILE_DEFINITIONS LZ4_STATIC_LINKING_ONLY_DISABLE_MEMORY_ALLOCATION)
endfunction()
