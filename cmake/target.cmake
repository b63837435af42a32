# Target build: the loader as an AArch64 UEFI application. Every loader
# source and the target-only ones (*_target.cc, *.S) are compiled
# freestanding, linked with gnu-efi's start-up object into a
# position-independent ELF shared object and converted to PE32+
# (bootstrap.efi).
#   cmake --preset target && cmake --build --preset target

include(${CMAKE_SOURCE_DIR}/cmake/uefi-application.cmake)

set(TARGET_SOURCES ${LOADER_SOURCES} ${LOADER_TARGET_ONLY})
add_library(loader_objects OBJECT ${TARGET_SOURCES})
boot_freestanding(loader_objects)

# The runtime's own memory and string loops, and the C names forwarding to
# them, must not be turned back into calls to memcpy/memset (themselves).
set(BOOT_RT_SOURCES ${TARGET_SOURCES})
list(FILTER BOOT_RT_SOURCES INCLUDE REGEX "/server/src/rt/[^/]*\\.cc$")
set_property(SOURCE ${BOOT_RT_SOURCES} APPEND PROPERTY
             COMPILE_OPTIONS -fno-builtin -fno-tree-loop-distribute-patterns)

# libefi.a's init.o (pulled in for InitializeLib) brings its own memcpy and
# memset; a copy with those weakened lets the runtime's versions win.
set(BOOT_LIBEFI ${CMAKE_BINARY_DIR}/libefi-weak-mem.a)
add_custom_command(
  OUTPUT ${BOOT_LIBEFI}
  COMMAND ${CMAKE_OBJCOPY} --weaken-symbol=memcpy --weaken-symbol=memset
          ${EFI_LIB_DIR}/libefi.a ${BOOT_LIBEFI}
  DEPENDS ${EFI_LIB_DIR}/libefi.a
  COMMENT "Weakening memcpy/memset in libefi.a")

boot_decoders(loader_decoders)
boot_uefi_application(bootstrap loader_objects $<TARGET_OBJECTS:loader_decoders>
                      ${ARM64_LIB_DIR}/libfdt.a ${BOOT_LIBEFI})
