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
deps=$top/deps/arm64
cross=aarch64-linux-gnu-
efi_inc=$deps/usr/include/efi
gcc_inc=$("${cross}g++" -print-file-name=include)
flags=(-ffreestanding -fpic -fvisibility=hidden -fshort-wchar -fno-stack-protector
       -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-use-cxa-atexit
       -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-strict-aliasing
       -fno-builtin -fno-tree-loop-distribute-patterns -O2 -std=c++17
       -Wall -Wextra -Werror -nostdinc -isystem "$gcc_inc"
       -isystem "$top/server/include/freestanding" -I "$top/server/src" -I "$top/tests/guest"
       -isystem "$efi_inc" -isystem "$efi_inc/aarch64" -isystem "$efi_inc/protocol")

"${cross}g++" "${flags[@]}" -c "$top/bench/board/move_once.cc" -o "$out/move_once.o"
"${cross}g++" "${flags[@]}" -c "$top/server/src/rt/memory.cc" -o "$out/memory.o"
"${cross}g++" "${flags[@]}" -c "$top/tests/guest/lib/semihosting.cc" -o "$out/semihosting.o"
# The loader's cache maintenance before a kernel entry, timed after the move.
for src in written_ranges ARCH-arm64/kernel_entry_caches ARCH-arm64/machine_target; do
  "${cross}g++" "${flags[@]}" -c "$top/server/src/$src.cc" -o "$out/$(basename "$src").o"
done
cat >"$out/payload.S" <<ASM
  .section .data.payload, "aw"
  .balign 4096
  .global move_once_payload
  .hidden move_once_payload
move_once_payload:
  .incbin "$payload"
  .global move_once_payload_end
  .hidden move_once_payload_end
move_once_payload_end:
ASM
"${cross}gcc" -c "$out/payload.S" -o "$out/payload.o"
"${cross}ld" -nostdlib -shared -Bsymbolic --no-undefined --fatal-warnings \
  --no-warn-rwx-segments --defsym=EFI_SUBSYSTEM=0xa -T "$top/server/src/uefi/bootstrap.lds" \
  -o "$out/move_once.so" "$deps/usr/lib/crt0-efi-aarch64.o" "$out/move_once.o" \
  "$out/memory.o" "$out/semihosting.o" "$out/written_ranges.o" "$out/kernel_entry_caches.o" \
  "$out/machine_target.o" "$out/payload.o" "$deps/usr/lib/libgnuefi.a" "$("${cross}gcc" -print-libgcc-file-name)"
"$top/cmake/make-efi-image.sh" "$out/move_once.so" "$out/move_once.efi" \
  "${cross}readelf" "${cross}nm" "${cross}objcopy"
