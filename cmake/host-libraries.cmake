# The libraries the host and fuzz builds share: the loader sources for
# x86-64 Linux (loader_host), the host side of the machine, image and
# firmware seams (loader_host_seams), the other fakes (loader_fakes) and the
# image tool's library. Debian's libfdt, lz4 and zstd and gnu-efi's headers
# come from the host (scripts/setup.sh installs them); the target build
# links the arm64 archives from deps/arm64 instead (cmake/target.cmake).
# Every target gets the debug information and, in the fuzz build and where
# BOOT_SANITIZE is on, AddressSanitizer and UndefinedBehaviorSanitizer.

if(BOOT_SANITIZE OR BOOT_FUZZ)
  set(BOOT_SAN_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all
                     -fno-omit-frame-pointer)
  add_compile_options(${BOOT_SAN_FLAGS})
  add_link_options(${BOOT_SAN_FLAGS})
endif()
add_compile_options(-g)

include(${CMAKE_SOURCE_DIR}/cmake/loader-libraries.cmake)

# Fakes: simulated RAM, devices, recording consoles, test platforms, and the
# loaded-image environment, which builds boot images with the tool's library.
file(GLOB_RECURSE FAKE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fakes/*.cc)
list(REMOVE_ITEM FAKE_SOURCES ${HOST_SEAM_SOURCES} ${DEVICE_MODEL_SOURCES})
add_library(loader_fakes STATIC ${FAKE_SOURCES})
target_compile_options(loader_fakes PRIVATE ${BOOT_WARNINGS})
target_link_libraries(loader_fakes PUBLIC loader_devices bootimage_lib)

# The image tool and its library.
add_subdirectory(${CMAKE_SOURCE_DIR}/tools ${CMAKE_BINARY_DIR}/tools)
