# boot_compile_device_trees(OUT_VAR DIR [FLAT]): a dtc rule for every
# tests/**/*.dts, the blob written below DIR under the fixture's path below
# tests/ (with FLAT: into DIR itself, the path's "/" and "." made "_", as a
# seed corpus wants it). A fixture named <name>.v<N>.dts is written in blob
# format version N (for trees in the old formats). OUT_VAR gets the blobs.

find_program(DTC_EXECUTABLE dtc REQUIRED)

function(boot_compile_device_trees out dir)
  cmake_parse_arguments(PARSE_ARGV 2 arg "FLAT" "" "")
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*.dts)
  set(blobs)
  foreach(dts ${sources})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/tests ${dts})
    if(arg_FLAT)
      string(REGEX REPLACE "[/.]" "_" name ${rel})
      set(dtb ${dir}/${name}.dtb)
    else()
      string(REGEX REPLACE "\\.dts$" ".dtb" name ${rel})
      set(dtb ${dir}/${name})
    endif()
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
    list(APPEND blobs ${dtb})
  endforeach()
  set(${out} ${blobs} PARENT_SCOPE)
endfunction()
