# The image tool as users run and install it: an optimised build without
# sanitizers, and nothing else (no tests, no fakes).
#   cmake --preset tool && cmake --build --preset tool
#   cmake --install build/tool --prefix PREFIX
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE Release CACHE STRING "Build type" FORCE)
endif()
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG")
# `bootimage boot` runs the loader's own code on a simulated board.
include(${CMAKE_SOURCE_DIR}/cmake/loader-libraries.cmake)
add_subdirectory(${CMAKE_SOURCE_DIR}/tools ${CMAKE_BINARY_DIR}/tools)
