# The libraries the host and fuzz builds share: the loader sources for
# x86-64 Linux (loader_host), the host side of the machine, image and
# firmware seams (loader_host_seams), the other fakes (loader_fakes) and the
# image tool's library. Debian's libfdt, lz4 and zstd and gnu-efi's headers
# come from the host (scripts/setup.sh installs them); the target build
# links the arm64 archives from deps/arm64 instead (cmake/target.cmake).
# Every target gets the debug information and, in the fuzz build and where
# BOOT_SANITIZE is on, AddressSanitizer and UndefinedBehaviorSanitizer.

find_library(LIBFDT_LIBRARY NAMES libfdt.a fdt REQUIRED)
find_path(LIBFDT_INCLUDE_DIR libfdt.h REQUIRED)
find_library(LZ4_LIBRARY NAMES liblz4.a lz4 REQUIRED)
find_library(ZSTD_LIBRARY NAMES libzstd.a zstd REQUIRED)
find_path(LZ4_INCLUDE_DIR lz4.h REQUIRED)
find_path(ZSTD_INCLUDE_DIR zstd.h REQUIRED)

if(BOOT_SANITIZE OR BOOT_FUZZ)
  set(BOOT_SAN_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all
                     -fno-omit-frame-pointer)
  add_compile_options(${BOOT_SAN_FLAGS})
  add_link_options(${BOOT_SAN_FLAGS})
endif()
add_compile_options(-g)

# What the target build takes from the hardware, the linker and gnu-efi.
set(HOST_SEAM_SOURCES
    ${CMAKE_SOURCE_DIR}/tests/fakes/fake_machine.cc
    ${CMAKE_SOURCE_DIR}/tests/fakes/fake_image.cc
    ${CMAKE_SOURCE_DIR}/tests/fakes/fake_firmware.cc
    ${CMAKE_SOURCE_DIR}/tests/fakes/sim_ram.cc)  # the firmware's pages
add_library(loader_host_seams STATIC ${HOST_SEAM_SOURCES})
target_include_directories(loader_host_seams PUBLIC ${CMAKE_SOURCE_DIR}/tests
                           ${CMAKE_SOURCE_DIR}/server/src)
target_include_directories(loader_host_seams SYSTEM PUBLIC
    /usr/include/efi /usr/include/efi/x86_64 /usr/include/efi/protocol)
target_compile_options(loader_host_seams PRIVATE ${BOOT_WARNINGS})

add_library(loader_host STATIC ${LOADER_SOURCES})
target_include_directories(loader_host SYSTEM PUBLIC
    ${LIBFDT_INCLUDE_DIR} ${LZ4_INCLUDE_DIR} ${ZSTD_INCLUDE_DIR})
target_compile_options(loader_host PRIVATE ${BOOT_WARNINGS})
target_link_libraries(loader_host PUBLIC loader_host_seams ${LIBFDT_LIBRARY} ${LZ4_LIBRARY}
                      ${ZSTD_LIBRARY})

# Fakes: simulated RAM, devices, recording consoles, test platforms, and the
# loaded-image environment, which builds boot images with the tool's library.
file(GLOB_RECURSE FAKE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fakes/*.cc)
list(REMOVE_ITEM FAKE_SOURCES ${HOST_SEAM_SOURCES})
add_library(loader_fakes STATIC ${FAKE_SOURCES})
target_compile_options(loader_fakes PRIVATE ${BOOT_WARNINGS})
target_link_libraries(loader_fakes PUBLIC loader_host bootimage_lib)

# The image tool and its library.
add_subdirectory(${CMAKE_SOURCE_DIR}/tools ${CMAKE_BINARY_DIR}/tools)
