# Host build: the loader sources as a library for x86-64 Linux, the fakes that
# stand in for the machine and the firmware, the tests, and the host tools.

enable_testing()
find_package(GTest REQUIRED)
find_library(LIBFDT_LIBRARY NAMES libfdt.a fdt REQUIRED)
find_path(LIBFDT_INCLUDE_DIR libfdt.h REQUIRED)
include(${CMAKE_SOURCE_DIR}/cmake/decompress-libs.cmake)

if(BOOT_SANITIZE)
  set(BOOT_SAN_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all
                     -fno-omit-frame-pointer)
  add_compile_options(${BOOT_SAN_FLAGS})
  add_link_options(${BOOT_SAN_FLAGS})
endif()
add_compile_options(-g)

set(BOOT_EFI_INCLUDES /usr/include/efi /usr/include/efi/x86_64 /usr/include/efi/protocol)

# The host side of the machine, image and firmware seams: what the target
# build takes from the hardware, the linker and gnu-efi.
set(HOST_SEAM_SOURCES
    ${CMAKE_SOURCE_DIR}/tests/fakes/fake_machine.cc
    ${CMAKE_SOURCE_DIR}/tests/fakes/fake_image.cc
    ${CMAKE_SOURCE_DIR}/tests/fakes/fake_firmware.cc
    ${CMAKE_SOURCE_DIR}/tests/fakes/sim_ram.cc)  # the firmware's pages
add_library(loader_host_seams STATIC ${HOST_SEAM_SOURCES})
target_include_directories(loader_host_seams PUBLIC ${CMAKE_SOURCE_DIR}/tests
                           ${CMAKE_SOURCE_DIR}/server/src)
target_include_directories(loader_host_seams SYSTEM PUBLIC ${BOOT_EFI_INCLUDES})
target_compile_options(loader_host_seams PRIVATE ${BOOT_WARNINGS})

add_library(loader_host STATIC ${LOADER_SOURCES})
target_include_directories(loader_host PUBLIC ${CMAKE_SOURCE_DIR}/server/src)
target_include_directories(loader_host SYSTEM PUBLIC ${BOOT_EFI_INCLUDES})
target_compile_options(loader_host PRIVATE ${BOOT_WARNINGS})
target_include_directories(loader_host SYSTEM PUBLIC ${LIBFDT_INCLUDE_DIR})
target_link_libraries(loader_host PUBLIC ${LIBFDT_LIBRARY} loader_host_seams)
target_include_directories(loader_host SYSTEM PUBLIC ${DECOMPRESS_INCLUDE_DIRS})
target_link_libraries(loader_host PUBLIC ${DECOMPRESS_LIBRARIES})

# Fakes: simulated RAM, devices, recording consoles, test platforms. Tests
# and host tools link them.
file(GLOB_RECURSE FAKE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fakes/*.cc)
list(REMOVE_ITEM FAKE_SOURCES ${HOST_SEAM_SOURCES})
add_library(loader_fakes STATIC ${FAKE_SOURCES})
target_include_directories(loader_fakes PUBLIC ${CMAKE_SOURCE_DIR}/tests)
target_compile_options(loader_fakes PRIVATE ${BOOT_WARNINGS})
target_link_libraries(loader_fakes PUBLIC loader_host GTest::gtest)

# Host tools (the image tool and its library).
if(EXISTS ${CMAKE_SOURCE_DIR}/tools/CMakeLists.txt)
  add_subdirectory(${CMAKE_SOURCE_DIR}/tools ${CMAKE_BINARY_DIR}/tools)
endif()

# Tests: every *_test.cc below tests/ (guest programs and fuzz targets excluded).
file(GLOB_RECURSE TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*_test.cc)
list(FILTER TEST_SOURCES EXCLUDE REGEX "/tests/(guest|fuzz)/")
boot_source_names(${TEST_SOURCES})
add_executable(loader_tests ${TEST_SOURCES})
target_compile_options(loader_tests PRIVATE ${BOOT_WARNINGS})
target_link_libraries(loader_tests PRIVATE loader_fakes GTest::gtest_main)
if(TARGET bootimage_lib)
  target_link_libraries(loader_tests PRIVATE bootimage_lib)
  # The tool's tests of signals and file limits run the program itself.
  add_dependencies(loader_tests bootimage)
  # Boot images laid out as another writer may do it, for the end-to-end boots.
  add_executable(blocks_before_header_image
                 ${CMAKE_SOURCE_DIR}/tests/tools/bootimage/blocks_before_header_image.cc
                 $<TARGET_OBJECTS:bootimage_standalone>)
  target_compile_options(blocks_before_header_image PRIVATE ${BOOT_WARNINGS})
  target_link_libraries(blocks_before_header_image PRIVATE bootimage_lib)
endif()
target_compile_definitions(loader_tests PRIVATE
  TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}" TEST_BINARY_DIR="${CMAKE_BINARY_DIR}")
include(GoogleTest)
gtest_discover_tests(loader_tests DISCOVERY_TIMEOUT 60)
include(${CMAKE_SOURCE_DIR}/tests/dt_fixtures.cmake)
include(${CMAKE_SOURCE_DIR}/bench/bench.cmake)
