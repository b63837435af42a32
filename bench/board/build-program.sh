#!/usr/bin/env bash
# Builds one of the board benchmarks' programs (bench/board/CMakeLists.txt:
# move_once, decompress_rate) carrying the bytes of PAYLOAD, in OUT_DIR.
# Further arguments go to the configuration (-DBOOT_ZSTD_OPTIMIZE=-Os).
#   bench/board/build-program.sh PROGRAM PAYLOAD OUT_DIR [-DNAME=VALUE...]   -> OUT_DIR/PROGRAM.efi
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
program=$1
payload=$(realpath "$2")
out=$3
shift 3

cmake -S "$top/bench/board" -B "$out" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$top/cmake/aarch64-toolchain.cmake" -DBOARD_PAYLOAD="$payload" "$@"
cmake --build "$out" --target "${program}_efi"
