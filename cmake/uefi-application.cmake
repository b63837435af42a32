# What the tree's AArch64 UEFI applications share (the loader, the board
# benchmarks' programs in bench/board): gnu-efi and the other arm64 archives
# from the unpacked packages, the freestanding compile, and the link with
# gnu-efi's start-up object into a position-independent ELF shared object,
# checked and converted to PE32+. Needs cmake/aarch64-toolchain.cmake.

include(${CMAKE_CURRENT_LIST_DIR}/compile-settings.cmake)
get_filename_component(BOOT_TREE ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
set(BOOT_ARM64_DEPS ${BOOT_TREE}/deps/arm64 CACHE PATH
    "The unpacked arm64 packages (gnu-efi, libfdt), made by scripts/setup.sh")
set(EFI_LIB_DIR ${BOOT_ARM64_DEPS}/usr/lib)
set(EFI_INCLUDE_DIR ${BOOT_ARM64_DEPS}/usr/include/efi)
set(EFI_CRT0 ${EFI_LIB_DIR}/crt0-efi-aarch64.o)
# libfdt's headers (the decoders' come from cmake/decoders.cmake).
set(ARM64_INCLUDE_DIR ${BOOT_ARM64_DEPS}/usr/include)
set(ARM64_LIB_DIR ${BOOT_ARM64_DEPS}/usr/lib/aarch64-linux-gnu)
foreach(f ${EFI_CRT0} ${EFI_LIB_DIR}/libefi.a ${EFI_LIB_DIR}/libgnuefi.a
          ${EFI_INCLUDE_DIR}/efi.h ${ARM64_LIB_DIR}/libfdt.a ${ARM64_INCLUDE_DIR}/libfdt.h)
  if(NOT EXISTS ${f})
    message(FATAL_ERROR "${f} is missing: run scripts/setup.sh")
  endif()
endforeach()

if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR NOT CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
  message(FATAL_ERROR "UEFI applications need -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-toolchain.cmake"
                      " (cmake --preset target)")
endif()

execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-libgcc-file-name
                OUTPUT_VARIABLE BOOT_LIBGCC OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=include
                OUTPUT_VARIABLE BOOT_GCC_INCLUDE OUTPUT_STRIP_TRAILING_WHITESPACE)

# Code is not padded to 16-byte function and 8-byte loop starts: the loader
# file is read from the card on every boot, and the few cycles a padded
# start saves in its loops are not worth the bytes.
set(BOOT_CODE_ALIGNMENT -falign-functions=4 -falign-loops=4)
set(BOOT_TARGET_FLAGS
    -ffreestanding -fpic -fvisibility=hidden -fshort-wchar -fno-stack-protector
    -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-use-cxa-atexit
    -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-strict-aliasing
    -ffunction-sections -fdata-sections -O2 ${BOOT_CODE_ALIGNMENT} -g)
include(${CMAKE_CURRENT_LIST_DIR}/decoders.cmake)
set(BOOT_LDS ${BOOT_TREE}/server/src/uefi/bootstrap.lds)

# boot_freestanding(TARGET): compiles TARGET's sources freestanding, with
# no C library headers: our own small ones (server/include/freestanding),
# then the compiler's (stddef.h, stdint.h, stdarg.h). CMake leaves out the
# compiler's directory as an implicit one, so it is given as a flag after
# -nostdinc.
function(boot_freestanding target)
  target_compile_options(${target} PRIVATE ${BOOT_TARGET_FLAGS} ${BOOT_WARNINGS}
                         -nostdinc -isystem ${BOOT_GCC_INCLUDE})
  target_compile_definitions(${target} PRIVATE ${BOOT_DECODER_API_DEFINES})
  target_include_directories(${target} PRIVATE ${BOOT_TREE}/server/src)
  target_include_directories(${target} SYSTEM BEFORE PRIVATE
      ${BOOT_TREE}/server/include/freestanding)
  target_include_directories(${target} SYSTEM PRIVATE ${BOOT_DECODER_INCLUDE_DIRS}
      ${EFI_INCLUDE_DIR} ${EFI_INCLUDE_DIR}/aarch64 ${EFI_INCLUDE_DIR}/protocol
      ${ARM64_INCLUDE_DIR})
endfunction()

# boot_uefi_application(NAME OBJECTS [INPUT...]): links the object library
# OBJECTS and the further objects and archives INPUT with gnu-efi's start-up
# code and library into NAME.so (and NAME.map), and checks and converts it
# into NAME.efi, built by the target NAME_efi.
function(boot_uefi_application name objects)
  set(so ${CMAKE_CURRENT_BINARY_DIR}/${name}.so)
  set(efi ${CMAKE_CURRENT_BINARY_DIR}/${name}.efi)
  add_custom_command(
    OUTPUT ${so}
    COMMAND ${CMAKE_LINKER} -nostdlib -shared -Bsymbolic --no-undefined --fatal-warnings
            --no-warn-rwx-segments --orphan-handling=error --gc-sections --defsym=EFI_SUBSYSTEM=0xa
            -T ${BOOT_LDS} -Map=${CMAKE_CURRENT_BINARY_DIR}/${name}.map -o ${so}
            ${EFI_CRT0} $<TARGET_OBJECTS:${objects}> ${ARGN} ${EFI_LIB_DIR}/libgnuefi.a
            ${BOOT_LIBGCC}
    DEPENDS ${objects} $<TARGET_OBJECTS:${objects}> ${BOOT_LDS} ${EFI_CRT0} ${ARGN}
            ${EFI_LIB_DIR}/libgnuefi.a
    COMMAND_EXPAND_LISTS
    COMMENT "Linking ${name}.so")
  add_custom_command(
    OUTPUT ${efi}
    COMMAND ${BOOT_TREE}/cmake/make-efi-image.sh ${so} ${efi}
            ${CMAKE_READELF} ${CMAKE_NM} ${CMAKE_OBJCOPY}
    DEPENDS ${so} ${BOOT_TREE}/cmake/make-efi-image.sh
    COMMENT "Checking relocations, converting to PE32+: ${name}.efi")
  add_custom_target(${name}_efi ALL DEPENDS ${efi})
endfunction()
