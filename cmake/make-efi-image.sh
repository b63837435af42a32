#!/usr/bin/env bash
# Turns the linked loader (ELF shared object) into the PE32+ UEFI image,
# refusing an image that would not relocate itself correctly:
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
# ends at _edata, so the file must reach that far.
"$objcopy" -j .text -j .sdata -j .data -j .dynamic -j .rel -j .rela -j '.rel.*' \
           -j '.rela.*' -j .reloc -O binary --pad-to="$edata" "$so" "$efi"

size=$(stat -c %s "$efi")
[ "$size" -eq "$edata" ] || fail "image is $size bytes, expected _edata = $edata"
kind=$(file -b "$efi")
[[ "$kind" == "PE32+ executable (EFI application) Aarch64"* ]] || fail "not a UEFI application: $kind"
