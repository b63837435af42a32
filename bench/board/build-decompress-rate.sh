#!/usr/bin/env bash
# Builds the board's decompression program with the given payload (written
# by loader_bench --board-payload FILE decompress) the way the target build
# makes the loader, with the loader's decompress() and runtime sources and
# Debian's arm64 lz4 and zstd.
#   bench/board/build-decompress-rate.sh PAYLOAD OUT_DIR  -> OUT_DIR/decompress_rate.efi
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
payload=$(realpath "$1")
out=$2
mkdir -p "$out"
source "$top/bench/board/uefi-build.sh"
lib=$deps/usr/lib/aarch64-linux-gnu

objects=()
for src in bench/board/decompress_rate.cc server/src/decompress.cc tests/guest/lib/semihosting.cc \
           server/src/rt/{memory,string,strtol,atexit,format,c_symbols_target,decompress_symbols_target}.cc; do
  obj=$out/$(basename "${src%.*}").o
  "${cross}g++" "${flags[@]}" -isystem "$deps/usr/include" -c "$top/$src" -o "$obj"
  objects+=("$obj")
done
payload_object decompress_rate_payload "$payload" "$out/payload.o"
link_uefi_program "$out/decompress_rate.efi" "${objects[@]}" "$out/payload.o" "$lib/liblz4.a" \
  "$lib/libzstd.a"
