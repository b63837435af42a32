# Device tree fixtures: every tests/**/*.dts is compiled with dtc into the
# build tree, keeping its path below tests/. A fixture named <name>.v<N>.dts
# is written in blob format version N (for trees in the old formats).
# loader_tests finds them under DT_FIXTURE_DIR.

find_program(DTC_EXECUTABLE dtc REQUIRED)
file(GLOB_RECURSE DT_FIXTURE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*.dts)
set(DT_FIXTURE_DIR ${CMAKE_BINARY_DIR}/dt_fixtures)

set(dt_fixture_blobs)
foreach(dts ${DT_FIXTURE_SOURCES})
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/tests ${dts})
  string(REGEX REPLACE "\\.dts$" ".dtb" rel_dtb ${rel})
  set(dtb ${DT_FIXTURE_DIR}/${rel_dtb})
  get_filename_component(dtb_dir ${dtb} DIRECTORY)
  set(version_flags)
  if(rel MATCHES "\\.v([0-9]+)\\.dts$")
    set(version_flags -V ${CMAKE_MATCH_1})
  endif()
  add_custom_command(OUTPUT ${dtb}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dtb_dir}
    COMMAND ${DTC_EXECUTABLE} -q -I dts -O dtb ${version_flags} -o ${dtb} ${dts}
    DEPENDS ${dts}
    COMMENT "dtc ${rel}"
    VERBATIM)
  list(APPEND dt_fixture_blobs ${dtb})
endforeach()

add_custom_target(dt_fixtures DEPENDS ${dt_fixture_blobs})
add_dependencies(loader_tests dt_fixtures)
target_compile_definitions(loader_tests PRIVATE DT_FIXTURE_DIR="${DT_FIXTURE_DIR}")
