# Fuzz build: the loader sources, the host seams and the fakes instrumented
# for libFuzzer (clang, AddressSanitizer, UndefinedBehaviorSanitizer), one
# fuzz target per input kind (tests/fuzz/*_fuzz.cc) and their seed corpora,
# made at build time from the project's own fixtures and tools.
#   cmake --preset fuzz && cmake --build --preset fuzz

if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "BOOT_FUZZ needs clang++ (cmake --preset fuzz)")
endif()

add_compile_options(-O1)
include(${CMAKE_SOURCE_DIR}/cmake/host-libraries.cmake)
# Coverage feedback for the code under test; the targets add the libFuzzer
# driver itself.
set(FUZZ_COVERAGE -fsanitize=fuzzer-no-link)
foreach(lib loader_host loader_host_seams bootimage_lib)
  target_compile_options(${lib} PRIVATE ${FUZZ_COVERAGE})
endforeach()

# The harness shared by the targets and the seed writer.
file(GLOB FUZZ_SUPPORT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/support/*.cc)
add_library(fuzz_support STATIC ${FUZZ_SUPPORT_SOURCES})
target_include_directories(fuzz_support PUBLIC ${CMAKE_SOURCE_DIR}/tests/fuzz)
target_compile_options(fuzz_support PRIVATE ${BOOT_WARNINGS})
target_link_libraries(fuzz_support PUBLIC loader_fakes bootimage_lib)

file(GLOB FUZZ_TARGET_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/*_fuzz.cc)
foreach(src ${FUZZ_TARGET_SOURCES})
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} ${src})
  target_compile_options(${name} PRIVATE ${BOOT_WARNINGS} -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE fuzz_support)
endforeach()
boot_source_names(${FUZZ_TARGET_SOURCES})

# Seeds: the seed writer encodes valid inputs of every target (formats and
# command lines the loader uses, boot images from the image tool's library,
# ELF images from the tests' ELF writer); the device tree fixtures are
# compiled by dtc.
set(FUZZ_SEED_DIR ${CMAKE_BINARY_DIR}/seeds)
file(GLOB FUZZ_SEED_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/seeds/*.cc)
add_executable(fuzz_seed_writer ${FUZZ_SEED_SOURCES})
target_compile_options(fuzz_seed_writer PRIVATE ${BOOT_WARNINGS})
target_link_libraries(fuzz_seed_writer PRIVATE fuzz_support)

include(${CMAKE_SOURCE_DIR}/cmake/device-trees.cmake)
boot_compile_device_trees(dt_seeds ${FUZZ_SEED_DIR}/dt_fuzz FLAT)

add_custom_command(OUTPUT ${FUZZ_SEED_DIR}/.written
  COMMAND fuzz_seed_writer ${FUZZ_SEED_DIR}
  COMMAND ${CMAKE_COMMAND} -E touch ${FUZZ_SEED_DIR}/.written
  DEPENDS fuzz_seed_writer VERBATIM)
add_custom_target(fuzz_seeds ALL DEPENDS ${FUZZ_SEED_DIR}/.written ${dt_seeds})
