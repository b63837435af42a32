# Device tree fixtures: every tests/**/*.dts compiled with dtc into the
# build tree, keeping its path below tests/. loader_tests finds them under
# DT_FIXTURE_DIR.

include(${CMAKE_SOURCE_DIR}/cmake/device-trees.cmake)
set(DT_FIXTURE_DIR ${CMAKE_BINARY_DIR}/dt_fixtures)
boot_compile_device_trees(dt_fixture_blobs ${DT_FIXTURE_DIR})
add_custom_target(dt_fixtures DEPENDS ${dt_fixture_blobs})
add_dependencies(loader_tests dt_fixtures)
target_compile_definitions(loader_tests PRIVATE DT_FIXTURE_DIR="${DT_FIXTURE_DIR}")
