# Benchmarks (scripts/bench.sh runs them in a Release build without
# sanitizers; the normal host build only compiles them).
file(GLOB BENCH_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*.cc)
add_executable(loader_bench ${BENCH_SOURCES})
target_compile_options(loader_bench PRIVATE ${BOOT_WARNINGS})
target_link_libraries(loader_bench PRIVATE loader_fakes bootimage_lib)
