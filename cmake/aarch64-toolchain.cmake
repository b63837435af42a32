# Cross toolchain for everything that runs on the board (the loader, the
# guest programs): Debian's aarch64-linux-gnu GCC and binutils, used
# freestanding (no C library is linked).
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(BOOT_CROSS_PREFIX aarch64-linux-gnu-)
set(CMAKE_C_COMPILER ${BOOT_CROSS_PREFIX}gcc)
set(CMAKE_CXX_COMPILER ${BOOT_CROSS_PREFIX}g++)
set(CMAKE_ASM_COMPILER ${BOOT_CROSS_PREFIX}gcc)
set(CMAKE_LINKER ${BOOT_CROSS_PREFIX}ld)
set(CMAKE_OBJCOPY ${BOOT_CROSS_PREFIX}objcopy)
set(CMAKE_NM ${BOOT_CROSS_PREFIX}nm)
set(CMAKE_READELF ${BOOT_CROSS_PREFIX}readelf)
set(CMAKE_AR ${BOOT_CROSS_PREFIX}ar)

# Compiler checks build a static library: there is nothing to link against.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
