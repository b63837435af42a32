# Target build: the loader as an AArch64 UEFI application. Every loader
# source and the target-only ones (*_target.cc, *.S) are compiled
# freestanding, linked with gnu-efi's start-up object into a
# position-independent ELF shared object and converted to PE32+
# (bootstrap.efi).
#   cmake --preset target && cmake --build --preset target

set(BOOT_ARM64_DEPS ${CMAKE_SOURCE_DIR}/deps/arm64 CACHE PATH
    "The unpacked arm64 packages (gnu-efi, libfdt, lz4, zstd), made by scripts/setup.sh")
set(EFI_LIB_DIR ${BOOT_ARM64_DEPS}/usr/lib)
set(EFI_INCLUDE_DIR ${BOOT_ARM64_DEPS}/usr/include/efi)
set(EFI_CRT0 ${EFI_LIB_DIR}/crt0-efi-aarch64.o)
set(FDT_LIBRARY ${BOOT_ARM64_DEPS}/usr/lib/aarch64-linux-gnu/libfdt.a)
set(FDT_INCLUDE_DIR ${BOOT_ARM64_DEPS}/usr/include)
# The module decompressors; their headers lie beside libfdt's.
set(DECOMPRESS_LIBRARIES ${BOOT_ARM64_DEPS}/usr/lib/aarch64-linux-gnu/liblz4.a
                         ${BOOT_ARM64_DEPS}/usr/lib/aarch64-linux-gnu/libzstd.a)
foreach(f ${EFI_CRT0} ${EFI_LIB_DIR}/libefi.a ${EFI_LIB_DIR}/libgnuefi.a
          ${EFI_INCLUDE_DIR}/efi.h ${FDT_LIBRARY} ${FDT_INCLUDE_DIR}/libfdt.h
          ${DECOMPRESS_LIBRARIES} ${FDT_INCLUDE_DIR}/lz4.h ${FDT_INCLUDE_DIR}/zstd.h)
  if(NOT EXISTS ${f})
    message(FATAL_ERROR "${f} is missing: run scripts/setup.sh")
  endif()
endforeach()

if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR NOT CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
  message(FATAL_ERROR "the target build needs the AArch64 toolchain (cmake --preset target)")
endif()

execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-libgcc-file-name
                OUTPUT_VARIABLE BOOT_LIBGCC OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=include
                OUTPUT_VARIABLE BOOT_GCC_INCLUDE OUTPUT_STRIP_TRAILING_WHITESPACE)

set(TARGET_SOURCES ${LOADER_SOURCES} ${LOADER_TARGET_ONLY})

set(BOOT_TARGET_FLAGS
    -ffreestanding -fpic -fvisibility=hidden -fshort-wchar -fno-stack-protector
    -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-use-cxa-atexit
    -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-strict-aliasing
    -O2 -g)

add_library(loader_objects OBJECT ${TARGET_SOURCES})
# No C library headers: our own small ones (server/include/freestanding),
# then the compiler's (stddef.h, stdint.h, stdarg.h). CMake leaves out the
# compiler's directory as an implicit one, so it is given as a flag after
# -nostdinc.
target_compile_options(loader_objects PRIVATE ${BOOT_TARGET_FLAGS} ${BOOT_WARNINGS}
                       -nostdinc -isystem ${BOOT_GCC_INCLUDE})
target_include_directories(loader_objects PRIVATE ${CMAKE_SOURCE_DIR}/server/src)
target_include_directories(loader_objects SYSTEM BEFORE PRIVATE
    ${CMAKE_SOURCE_DIR}/server/include/freestanding)
target_include_directories(loader_objects SYSTEM PRIVATE
    ${EFI_INCLUDE_DIR} ${EFI_INCLUDE_DIR}/aarch64 ${EFI_INCLUDE_DIR}/protocol
    ${FDT_INCLUDE_DIR})

# The runtime's own memory and string loops, and the C names forwarding to
# them, must not be turned back into calls to memcpy/memset (themselves).
set(BOOT_RT_SOURCES ${TARGET_SOURCES})
list(FILTER BOOT_RT_SOURCES INCLUDE REGEX "/server/src/rt/[^/]*\\.cc$")
set_property(SOURCE ${BOOT_RT_SOURCES} APPEND PROPERTY
             COMPILE_OPTIONS -fno-builtin -fno-tree-loop-distribute-patterns)

set(BOOT_LDS ${CMAKE_SOURCE_DIR}/server/src/uefi/bootstrap.lds)
set(BOOT_SO ${CMAKE_BINARY_DIR}/bootstrap.so)
set(BOOT_EFI ${CMAKE_BINARY_DIR}/bootstrap.efi)

# libefi.a's init.o (pulled in for InitializeLib) brings its own memcpy and
# memset; a copy with those weakened lets the runtime's versions win.
set(BOOT_LIBEFI ${CMAKE_BINARY_DIR}/libefi-weak-mem.a)
add_custom_command(
  OUTPUT ${BOOT_LIBEFI}
  COMMAND ${CMAKE_OBJCOPY} --weaken-symbol=memcpy --weaken-symbol=memset
          ${EFI_LIB_DIR}/libefi.a ${BOOT_LIBEFI}
  DEPENDS ${EFI_LIB_DIR}/libefi.a
  COMMENT "Weakening memcpy/memset in libefi.a")

add_custom_command(
  OUTPUT ${BOOT_SO}
  COMMAND ${CMAKE_LINKER} -nostdlib -shared -Bsymbolic --no-undefined --fatal-warnings
          --no-warn-rwx-segments --orphan-handling=error --defsym=EFI_SUBSYSTEM=0xa
          -T ${BOOT_LDS} -Map=${CMAKE_BINARY_DIR}/bootstrap.map -o ${BOOT_SO}
          ${EFI_CRT0} $<TARGET_OBJECTS:loader_objects>
          ${FDT_LIBRARY} ${DECOMPRESS_LIBRARIES} ${BOOT_LIBEFI} ${EFI_LIB_DIR}/libgnuefi.a
          ${BOOT_LIBGCC}
  DEPENDS loader_objects $<TARGET_OBJECTS:loader_objects> ${BOOT_LDS} ${EFI_CRT0}
          ${FDT_LIBRARY} ${DECOMPRESS_LIBRARIES} ${BOOT_LIBEFI} ${EFI_LIB_DIR}/libgnuefi.a
  COMMAND_EXPAND_LISTS
  COMMENT "Linking bootstrap.so")

add_custom_command(
  OUTPUT ${BOOT_EFI}
  COMMAND ${CMAKE_SOURCE_DIR}/cmake/make-efi-image.sh ${BOOT_SO} ${BOOT_EFI}
          ${CMAKE_READELF} ${CMAKE_NM} ${CMAKE_OBJCOPY}
  DEPENDS ${BOOT_SO} ${CMAKE_SOURCE_DIR}/cmake/make-efi-image.sh
  COMMENT "Checking relocations, converting to PE32+: bootstrap.efi")

add_custom_target(bootstrap_efi ALL DEPENDS ${BOOT_EFI})
