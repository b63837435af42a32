#!/usr/bin/env bash
# Builds the board benchmark's minimal UEFI program with a payload of the
# given file's bytes, the same way the target build makes the loader:
# freestanding objects, gnu-efi's start-up code, the loader's linker script,
# the same checks and PE32+ conversion.
#   bench/board/build-move-once.sh PAYLOAD OUT_DIR    -> OUT_DIR/move_once.efi
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
payload=$(realpath "$1")
out=$2
mkdir -p "$out"
source "$top/bench/board/uefi-build.sh"

"${cross}g++" "${flags[@]}" -c "$top/bench/board/move_once.cc" -o "$out/move_once.o"
"${cross}g++" "${flags[@]}" -c "$top/server/src/rt/memory.cc" -o "$out/memory.o"
"${cross}g++" "${flags[@]}" -c "$top/tests/guest/lib/semihosting.cc" -o "$out/semihosting.o"
# The loader's cache maintenance before a kernel entry, timed after the move.
for src in written_ranges ARCH-arm64/kernel_entry_caches ARCH-arm64/machine_target; do
  "${cross}g++" "${flags[@]}" -c "$top/server/src/$src.cc" -o "$out/$(basename "$src").o"
done
payload_object move_once_payload "$payload" "$out/payload.o"
link_uefi_program "$out/move_once.efi" "$out/move_once.o" "$out/memory.o" "$out/semihosting.o" \
  "$out/written_ranges.o" "$out/kernel_entry_caches.o" "$out/machine_target.o" "$out/payload.o"
