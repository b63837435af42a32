#!/usr/bin/env bash
# Turns the linked loader (ELF shared object) into the PE32+ UEFI image,
# refusing an image that would not relocate itself correctly, and leaves the
# zero-initialised data out of the file:
#   make-efi-image.sh bootstrap.so bootstrap.efi READELF NM OBJCOPY
set -euo pipefail
so=$1 efi=$2 readelf=$3 nm=$4 objcopy=$5

fail() { echo "make-efi-image: $*" >&2; rm -f "$efi"; exit 1; }

symbol() {
  local v
  v=$("$nm" "$so" | awk -v s="$1" '$3 == s { print $1 }')
  [ -n "$v" ] || fail "symbol $1 missing"
  echo $((16#$v))
}
data=$(symbol _data)
file_end=$(symbol _file_end)
edata=$(symbol _edata)

# _relocate applies R_AARCH64_RELATIVE only and skips every other type; it
# writes the places, which must therefore lie in the writable data section.
relocs=$("$readelf" -rW "$so" | awk '$1 ~ /^[0-9a-f]+$/ && NF >= 3 { print $1, $3 }')
bad_type=$(awk '$2 != "R_AARCH64_RELATIVE"' <<<"$relocs")
[ -z "$bad_type" ] || fail "dynamic relocations other than R_AARCH64_RELATIVE:
$("$readelf" -rW "$so" | grep -v R_AARCH64_RELATIVE)"
while read -r offset _; do
  [ -n "$offset" ] || continue
  place=$((16#$offset))
  if [ "$place" -lt "$data" ] || [ "$place" -ge "$edata" ]; then
    fail "relocated place 0x$offset outside the data section [0x$(printf %x "$data"), 0x$(printf %x "$edata"))"
  fi
done <<<"$relocs"

# gnu-efi's crt0 carries the PE/COFF header; the data section it declares
# ends at _edata, but the file carries it only up to _file_end: behind that
# lies the zero-initialised data, which the firmware zero-fills.
"$objcopy" -j .text -j .sdata -j .data -j .dynamic -j .rel -j .rela -j '.rel.*' \
           -j '.rela.*' -j .reloc -O binary --pad-to="$file_end" "$so" "$efi"

size=$(stat -c %s "$efi")
[ "$size" -eq "$file_end" ] || fail "image is $size bytes, expected _file_end = $file_end"
kind=$(file -b "$efi")
[[ "$kind" == "PE32+ executable (EFI application) Aarch64"* ]] || fail "not a UEFI application: $kind"

# The header gives the data section one size, _data_size, for its memory and
# its file data; the file data is cut to the part before _file_end (and the
# optional header's SizeOfInitializedData with it), while VirtualSize and
# SizeOfImage still reach _edata.
u16() { od -An -tu2 -j "$1" -N2 "$efi" | tr -d ' '; }
u32() { od -An -tu4 -j "$1" -N4 "$efi" | tr -d ' '; }
put32() {
  printf "$(printf '\\%03o' $(($2 & 255)) $(($2 >> 8 & 255)) $(($2 >> 16 & 255)) $(($2 >> 24)))" |
    dd of="$efi" bs=1 seek="$1" conv=notrunc status=none
}
pe=$(u32 60)
sections=$(u16 $((pe + 6)))
optional=$((pe + 24))
table=$((optional + $(u16 $((pe + 20)))))
header=
for ((i = 0; i < sections; ++i)); do
  h=$((table + 40 * i))
  if [ "$(u32 $((h + 12)))" -eq "$data" ]; then header=$h; fi
done
[ -n "$header" ] || fail "no PE section at _data = $data"
[ "$(u32 $((header + 8)))" -eq $((edata - data)) ] && [ "$(u32 $((header + 16)))" -eq $((edata - data)) ] &&
  [ "$(u32 $((header + 20)))" -eq "$data" ] ||
  fail "the PE data section is not [_data, _edata) at its own file offset"
[ "$(u32 $((optional + 56)))" -eq "$edata" ] || fail "SizeOfImage is not _edata"
put32 $((header + 16)) $((file_end - data))
put32 $((optional + 8)) $((file_end - data))
[ "$(u32 $((header + 16)))" -eq $((file_end - data)) ] || fail "could not set the data section's raw size"
