# The language standard and the warnings of every build of the tree: the
# root project's and the stand-alone projects of UEFI programs (tests/efi,
# bench/board, through cmake/uefi-application.cmake).
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(BOOT_WARNINGS -Wall -Wextra -Werror)
