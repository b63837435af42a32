# Cross toolchain for the guest programs: Debian's aarch64-linux-gnu GCC and
# binutils, used freestanding (bare-metal static executables, no C library).
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(GUEST_CROSS_PREFIX aarch64-linux-gnu-)
set(CMAKE_C_COMPILER ${GUEST_CROSS_PREFIX}gcc)
set(CMAKE_CXX_COMPILER ${GUEST_CROSS_PREFIX}g++)
set(CMAKE_ASM_COMPILER ${GUEST_CROSS_PREFIX}gcc)
set(CMAKE_OBJCOPY ${GUEST_CROSS_PREFIX}objcopy)
set(CMAKE_READELF ${GUEST_CROSS_PREFIX}readelf)
set(CMAKE_AR ${GUEST_CROSS_PREFIX}ar)

# Compiler checks build a static library: there is nothing to link against.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
