# The loader sources for x86-64 Linux (loader_host), the host side of its
# machine, image and firmware seams (loader_host_seams) and the device
# models of the boards (loader_devices): the host tests run the loader on
# them, and the image tool's `boot` runs it on a simulated board with them.
# Included by the host and fuzz builds (cmake/host-libraries.cmake) and the
# tool build.

find_library(LIBFDT_LIBRARY NAMES libfdt.a fdt REQUIRED)
find_path(LIBFDT_INCLUDE_DIR libfdt.h REQUIRED)
include(${CMAKE_SOURCE_DIR}/cmake/compression-libraries.cmake)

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


# The boards' devices and the one reset of the loader's state.
set(DEVICE_MODEL_SOURCES
    ${CMAKE_SOURCE_DIR}/tests/fakes/fake_videocore.cc
    ${CMAKE_SOURCE_DIR}/tests/fakes/fake_uart_16550.cc
    ${CMAKE_SOURCE_DIR}/tests/fakes/fake_pl011.cc
    ${CMAKE_SOURCE_DIR}/tests/fakes/register_device.cc
    ${CMAKE_SOURCE_DIR}/tests/fakes/loader_state.cc)
add_library(loader_devices STATIC ${DEVICE_MODEL_SOURCES})
target_compile_options(loader_devices PRIVATE ${BOOT_WARNINGS})
target_link_libraries(loader_devices PUBLIC loader_host)
