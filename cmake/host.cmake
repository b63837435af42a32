# Host build: the loader sources as a library for x86-64 Linux, the fakes that
# stand in for the machine and the firmware, the tests, and the host tools.

enable_testing()
find_package(GTest REQUIRED)
find_library(LIBFDT_LIBRARY NAMES libfdt.a fdt REQUIRED)
find_path(LIBFDT_INCLUDE_DIR libfdt.h REQUIRED)

if(BOOT_SANITIZE)
  set(BOOT_SAN_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all
                     -fno-omit-frame-pointer)
  add_compile_options(${BOOT_SAN_FLAGS})
  add_link_options(${BOOT_SAN_FLAGS})
endif()
add_compile_options(-g)

set(BOOT_EFI_INCLUDES /usr/include/efi /usr/include/efi/x86_64 /usr/include/efi/protocol)

add_library(loader_host STATIC ${LOADER_SOURCES})
target_include_directories(loader_host PUBLIC ${CMAKE_SOURCE_DIR}/server/src)
target_include_directories(loader_host SYSTEM PUBLIC ${BOOT_EFI_INCLUDES})
target_compile_options(loader_host PRIVATE ${BOOT_WARNINGS})
target_compile_definitions(loader_host PUBLIC BOOT_BUILD_LINE="${BOOT_BUILD_LINE}")
target_include_directories(loader_host SYSTEM PUBLIC ${LIBFDT_INCLUDE_DIR})
target_link_libraries(loader_host PUBLIC ${LIBFDT_LIBRARY})

# Fakes: the host side of the machine-access layer, simulated RAM, fake
# firmware and devices. Tests and host tools link them.
file(GLOB_RECURSE FAKE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fakes/*.cc)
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
add_executable(loader_tests ${TEST_SOURCES})
target_compile_options(loader_tests PRIVATE ${BOOT_WARNINGS})
target_link_libraries(loader_tests PRIVATE loader_fakes GTest::gtest_main)
if(TARGET bootimage_lib)
  target_link_libraries(loader_tests PRIVATE bootimage_lib)
endif()
target_compile_definitions(loader_tests PRIVATE
  TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}" TEST_BINARY_DIR="${CMAKE_BINARY_DIR}")
include(GoogleTest)
gtest_discover_tests(loader_tests DISCOVERY_TIMEOUT 60)
