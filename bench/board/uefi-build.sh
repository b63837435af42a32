# Sourced by the board programs' build scripts: the loader's freestanding
# compile flags, its link as a UEFI application (gnu-efi's start-up code, the
# loader's linker script, the same checks and PE32+ conversion), and a
# payload object. Expects $top (the source tree).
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

# payload_object SYMBOL FILE OBJECT: FILE's bytes, page-aligned, as SYMBOL.
payload_object() {
  cat >"$3.S" <<ASM
  .section .data.payload, "aw"
  .balign 4096
  .global $1
  .hidden $1
$1:
  .incbin "$2"
  .global $1_end
  .hidden $1_end
$1_end:
ASM
  "${cross}gcc" -c "$3.S" -o "$3"
}

# link_uefi_program OUT.efi OBJECTS_AND_LIBRARIES...
link_uefi_program() {
  local efi=$1
  shift
  "${cross}ld" -nostdlib -shared -Bsymbolic --no-undefined --fatal-warnings \
    --no-warn-rwx-segments --defsym=EFI_SUBSYSTEM=0xa -T "$top/server/src/uefi/bootstrap.lds" \
    -o "${efi%.efi}.so" "$deps/usr/lib/crt0-efi-aarch64.o" "$@" "$deps/usr/lib/libgnuefi.a" \
    "$("${cross}gcc" -print-libgcc-file-name)"
  "$top/cmake/make-efi-image.sh" "${efi%.efi}.so" "$efi" "${cross}readelf" "${cross}nm" \
    "${cross}objcopy"
}
