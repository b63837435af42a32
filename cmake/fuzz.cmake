# Fuzz build: the loader sources, the host seams and the fakes instrumented
# for libFuzzer (clang, AddressSanitizer, UndefinedBehaviorSanitizer), one
# fuzz target per input kind (tests/fuzz/*_fuzz.cc) and their seed corpora,
# made at build time from the project's own fixtures and tools.
#   cmake -S . -B build/fuzz -G Ninja -DBOOT_FUZZ=ON \
#         -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++

if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "BOOT_FUZZ needs clang++ (-DCMAKE_CXX_COMPILER=clang++)")
endif()

find_library(LIBFDT_LIBRARY NAMES libfdt.a fdt REQUIRED)
find_path(LIBFDT_INCLUDE_DIR libfdt.h REQUIRED)
include(${CMAKE_SOURCE_DIR}/cmake/decompress-libs.cmake)
find_program(DTC_EXECUTABLE dtc REQUIRED)

set(BOOT_SAN_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all
                   -fno-omit-frame-pointer)
add_compile_options(${BOOT_SAN_FLAGS} -g -O1)
add_link_options(${BOOT_SAN_FLAGS})
# Coverage feedback for everything the targets link; the targets add the
# libFuzzer driver itself.
set(FUZZ_COVERAGE -fsanitize=fuzzer-no-link)

set(BOOT_EFI_INCLUDES /usr/include/efi /usr/include/efi/x86_64 /usr/include/efi/protocol)

set(FUZZ_SEAM_SOURCES
    ${CMAKE_SOURCE_DIR}/tests/fakes/fake_machine.cc
    ${CMAKE_SOURCE_DIR}/tests/fakes/fake_image.cc
    ${CMAKE_SOURCE_DIR}/tests/fakes/fake_firmware.cc
    ${CMAKE_SOURCE_DIR}/tests/fakes/sim_ram.cc)  # the firmware's pages
add_library(fuzz_loader STATIC ${LOADER_SOURCES} ${FUZZ_SEAM_SOURCES})
target_include_directories(fuzz_loader PUBLIC ${CMAKE_SOURCE_DIR}/server/src
                           ${CMAKE_SOURCE_DIR}/tests)
target_include_directories(fuzz_loader SYSTEM PUBLIC ${BOOT_EFI_INCLUDES} ${LIBFDT_INCLUDE_DIR})
target_compile_options(fuzz_loader PRIVATE ${BOOT_WARNINGS} ${FUZZ_COVERAGE})
target_link_libraries(fuzz_loader PUBLIC ${LIBFDT_LIBRARY})
target_include_directories(fuzz_loader SYSTEM PUBLIC ${DECOMPRESS_INCLUDE_DIRS})
target_link_libraries(fuzz_loader PUBLIC ${DECOMPRESS_LIBRARIES})

file(GLOB_RECURSE FUZZ_FAKE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fakes/*.cc)
list(REMOVE_ITEM FUZZ_FAKE_SOURCES ${FUZZ_SEAM_SOURCES})
add_library(fuzz_fakes STATIC ${FUZZ_FAKE_SOURCES})
target_compile_options(fuzz_fakes PRIVATE ${BOOT_WARNINGS})
target_link_libraries(fuzz_fakes PUBLIC fuzz_loader)

# The image tool's library, when the tree has it, for the image tool target
# and for making boot image seeds.
if(EXISTS ${CMAKE_SOURCE_DIR}/tools/CMakeLists.txt)
  add_subdirectory(${CMAKE_SOURCE_DIR}/tools ${CMAKE_BINARY_DIR}/tools)
  if(TARGET bootimage_lib)
    target_compile_options(bootimage_lib PRIVATE ${FUZZ_COVERAGE})
  endif()
endif()

# The harness shared by the targets and the seed writer.
file(GLOB FUZZ_SUPPORT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/support/*.cc)
add_library(fuzz_support STATIC ${FUZZ_SUPPORT_SOURCES})
target_include_directories(fuzz_support PUBLIC ${CMAKE_SOURCE_DIR}/tests/fuzz)
target_compile_options(fuzz_support PRIVATE ${BOOT_WARNINGS})
target_link_libraries(fuzz_support PUBLIC fuzz_fakes)

set(FUZZ_SEED_DIR ${CMAKE_BINARY_DIR}/seeds)
set(FUZZ_TARGETS)
# A target or seed source names the loader sources it drives in a line
# "// fuzz-needs: <path> ..."; it is built once the tree has them all.
function(fuzz_available out)
  set(found)
  foreach(src ${ARGN})
    file(STRINGS ${src} needs REGEX "^// fuzz-needs:")
    set(ok TRUE)
    foreach(line ${needs})
      string(REGEX REPLACE "^// fuzz-needs:[ ]*" "" paths "${line}")
      separate_arguments(paths)
      foreach(path ${paths})
        if(NOT EXISTS ${CMAKE_SOURCE_DIR}/${path})
          set(ok FALSE)
        endif()
      endforeach()
    endforeach()
    if(ok)
      list(APPEND found ${src})
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

file(GLOB FUZZ_TARGET_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/*_fuzz.cc)
fuzz_available(FUZZ_TARGET_SOURCES ${FUZZ_TARGET_SOURCES})
foreach(src ${FUZZ_TARGET_SOURCES})
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} ${src})
  target_compile_options(${name} PRIVATE ${BOOT_WARNINGS} -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE fuzz_support)
  if(TARGET bootimage_lib)
    target_link_libraries(${name} PRIVATE bootimage_lib)
  endif()
  list(APPEND FUZZ_TARGETS ${name})
endforeach()
boot_source_names(${FUZZ_TARGET_SOURCES})

# Seeds: the seed writer encodes valid inputs of every target (formats and
# command lines the loader uses, boot images from the image tool's library,
# ELF images from the tests' ELF writer); the device tree fixtures are
# compiled by dtc.
file(GLOB FUZZ_SEED_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/seeds/*.cc)
fuzz_available(FUZZ_SEED_SOURCES ${FUZZ_SEED_SOURCES})
add_executable(fuzz_seed_writer ${FUZZ_SEED_SOURCES})
target_compile_options(fuzz_seed_writer PRIVATE ${BOOT_WARNINGS})
target_link_libraries(fuzz_seed_writer PRIVATE fuzz_support)
if(TARGET bootimage_lib)
  target_link_libraries(fuzz_seed_writer PRIVATE bootimage_lib)
endif()

file(GLOB_RECURSE FUZZ_DTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*.dts)
set(dt_seeds)
foreach(dts ${FUZZ_DTS})
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/tests ${dts})
  string(REGEX REPLACE "[/.]" "_" seed_name ${rel})
  set(version_flags)
  if(rel MATCHES "\\.v([0-9]+)\\.dts$")
    set(version_flags -V ${CMAKE_MATCH_1})
  endif()
  set(dtb ${FUZZ_SEED_DIR}/dt_fuzz/${seed_name}.dtb)
  add_custom_command(OUTPUT ${dtb}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${FUZZ_SEED_DIR}/dt_fuzz
    COMMAND ${DTC_EXECUTABLE} -q -I dts -O dtb ${version_flags} -o ${dtb} ${dts}
    DEPENDS ${dts} VERBATIM)
  list(APPEND dt_seeds ${dtb})
endforeach()

add_custom_command(OUTPUT ${FUZZ_SEED_DIR}/.written
  COMMAND fuzz_seed_writer ${FUZZ_SEED_DIR}
  COMMAND ${CMAKE_COMMAND} -E touch ${FUZZ_SEED_DIR}/.written
  DEPENDS fuzz_seed_writer VERBATIM)
add_custom_target(fuzz_seeds ALL DEPENDS ${FUZZ_SEED_DIR}/.written ${dt_seeds})
