#!/usr/bin/env bash
# Prints what U-Boot leaves the loader on each emulated board: the UEFI
# memory map, the stack pointer and where it loaded the image, for a plain
# loader and for the demo image (two sizes show how U-Boot places an image).
# A debug build of the loader (BOOT_PRINT_FIRMWARE_MAP) prints them; the
# image tool's board models (tools/bootimage/board_sim/board_data.cc) hold
# the result.
#   scripts/record-board-maps.sh [raspi3b raspi3ap raspi4b]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build/fwmap
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$top/cmake/aarch64-toolchain.cmake" \
  -DBOOT_TARGET=ON -DCMAKE_CXX_FLAGS=-DBOOT_PRINT_FIRMWARE_MAP >/dev/null
cmake --build "$build" >/dev/null
tool=${BOOTIMAGE:-$top/build/tool/tools/bootimage/bootimage}
"$top/scripts/build-guests.sh" >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$top/scripts/guest-modules.sh" "$top/build/guest" >"$work/demo.list"
"$tool" build -t "$build/bootstrap.efi" -o "$work/demo.efi" -c "bootstrap -modaddr 0x01100000" \
  -l "$work/demo.list" >/dev/null
machines=("$@")
[ $# -gt 0 ] || machines=(raspi3b raspi3ap raspi4b)
for machine in "${machines[@]}"; do
  for efi in "$build/bootstrap.efi" "$work/demo.efi"; do
    echo "== $machine $(basename "$efi") $(stat -c %s "$efi") bytes"
    "$top/scripts/run-rpi.sh" --no-predict --quiet --machine "$machine" --timeout 40 --log "$work/log" \
      --pl011-log "$work/pl011" --stop-on "fwmap: end" "$efi" >/dev/null 2>&1 || true
    grep -a -m1 "U-Boot 20" "$work/log" | tr -d '\r' || true
    grep -a "fwmap:" "$work/log" | tr -d '\r'
  done
done
