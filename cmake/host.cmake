# Host build: the loader sources as a library for x86-64 Linux, the fakes that
# stand in for the machine and the firmware, the tests, and the host tools.

enable_testing()
find_package(GTest REQUIRED)
include(${CMAKE_SOURCE_DIR}/cmake/host-libraries.cmake)
target_link_libraries(loader_fakes PUBLIC GTest::gtest)

# Tests: every *_test.cc below tests/ (guest programs and fuzz targets excluded).
file(GLOB_RECURSE TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*_test.cc)
list(FILTER TEST_SOURCES EXCLUDE REGEX "/tests/(guest|fuzz)/")
boot_source_names(${TEST_SOURCES})
add_executable(loader_tests ${TEST_SOURCES})
target_compile_options(loader_tests PRIVATE ${BOOT_WARNINGS})
target_link_libraries(loader_tests PRIVATE loader_fakes bootimage_lib GTest::gtest_main)
# The tool's tests of signals and file limits run the program itself.
add_dependencies(loader_tests bootimage bootimage_docs)
target_compile_definitions(loader_tests PRIVATE
  TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}" TEST_BINARY_DIR="${CMAKE_BINARY_DIR}")
include(GoogleTest)
# A fault that leaves a test waiting (for a key, for a device) fails that
# test after BOOT_TEST_TIMEOUT seconds instead of stalling the run.
set(BOOT_TEST_TIMEOUT 60 CACHE STRING "Seconds one host test may run")
gtest_discover_tests(loader_tests DISCOVERY_TIMEOUT 60
                     PROPERTIES TIMEOUT ${BOOT_TEST_TIMEOUT})
include(${CMAKE_SOURCE_DIR}/tests/dt_fixtures.cmake)

# Boot images laid out as another writer may do it, for the end-to-end boots.
add_executable(blocks_before_header_image
               ${CMAKE_SOURCE_DIR}/tests/tools/bootimage/blocks_before_header_image.cc
               ${CMAKE_SOURCE_DIR}/tests/fakes/image_in_memory.cc
               ${CMAKE_SOURCE_DIR}/tests/fakes/synthetic_template.cc
               $<TARGET_OBJECTS:bootimage_standalone>)
target_compile_options(blocks_before_header_image PRIVATE ${BOOT_WARNINGS})
target_link_libraries(blocks_before_header_image PRIVATE bootimage_lib)

include(${CMAKE_SOURCE_DIR}/bench/bench.cmake)
