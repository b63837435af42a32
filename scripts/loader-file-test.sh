#!/usr/bin/env bash
# The plain loader file as the firmware reads it from the card: at most
# 192 KiB with both decoders, only the decoders' decompression side linked
# (no compressor, legacy-format decoder, heap or trace hook), and no run of
# zeros longer than a page: the zstd context comes from firmware pages at run
# time, and the zero-initialised data takes no room in the file (the firmware
# zero-fills it).
#   scripts/loader-file-test.sh [build/target/bootstrap.efi]   (bootstrap.so beside it)
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/lib/common.sh"
efi=${1:-$top/build/target/bootstrap.efi}
so=${efi%.efi}.so
limit=196608
zero_run_limit=4096

passed=0 failed=0
check() {
  local what=$1
  shift
  if "$@"; then
    echo "PASS: $what"
    passed=$((passed + 1))
  else
    echo "FAIL: $what"
    failed=$((failed + 1))
  fi
}

[ -s "$efi" ] && [ -s "$so" ] || die "no $efi and $so: build the target preset first"

size=$(stat -c %s "$efi")
check "the file is $size bytes, at most $limit" test "$size" -le "$limit"

unwanted=$(aarch64-linux-gnu-nm "$so" | awk '{ print $NF }' |
  grep -E '^(LZ4_compress|LZ4_create|ZSTD_compress|ZSTD_create|ZSTDv0|ZSTD_.*Legacy|ZSTD_trace|malloc$|calloc$|free$)' |
  awk '{ n++ } n <= 6 { printf "%s ", $0 } END { if (n > 6) printf "and %d more", n - 6 }')
check "no compressor, legacy decoder, heap or trace function linked${unwanted:+ (found: $unwanted)}" \
  test -z "$unwanted"

# longest_zero_run FILE: the length of the longest run of zero bytes.
longest_zero_run() {
  python3 -c '
import re, sys
data = open(sys.argv[1], "rb").read()
print(max((len(m) for m in re.findall(rb"\x00+", data)), default=0))' "$1"
}
zeros=$(longest_zero_run "$efi")
check "longest run of zeros $zeros bytes, at most $zero_run_limit" \
  test "$zeros" -le "$zero_run_limit"

# The limit catches the layout that stored the zero-initialised data in the
# file: the same link converted with it, up to _edata.
stored=$(mktemp)
trap 'rm -f "$stored"' EXIT
edata=$(aarch64-linux-gnu-nm "$so" | awk '$3 == "_edata" { print $1 }')
aarch64-linux-gnu-objcopy -j .text -j .data -j .dynamic -j '.rela.*' -j .bss --set-section-flags \
  .bss=alloc,load,contents -O binary --pad-to=$((16#$edata)) "$so" "$stored"
stored_zeros=$(longest_zero_run "$stored")
check "with the zero-initialised data stored, the longest run of zeros ($stored_zeros bytes) is over the limit" \
  test "$stored_zeros" -gt "$zero_run_limit"

counts_line loader-file "$passed" "$failed"
[ "$failed" -eq 0 ]
