#!/usr/bin/env bash
# Benchmark group 6, board part: on an emulated Raspberry Pi (QEMU raspi3b
# or raspi4b, U-Boot), the loader's decompress() against rt::memcpy of the same
# output bytes, for the payload that loader_bench's decompression group
# wrote (--board-payload). Prints the rates, the break-even read rate, and
# what reading and unpacking a module costs against reading and copying it
# at U-Boot's read rates on the emulated boards (about 3 MiB/s on the Pi 3,
# 0.9 MiB/s on the Pi 4).
# Further arguments configure the program's build, e.g. the zstd decoder's
# variant (cmake/decoders.cmake: -DBOOT_ZSTD_OPTIMIZE=-Os
# -DBOOT_ZSTD_SMALL_DECODERS=ON), and give the output folder a name of its own.
#   scripts/bench-board-decompress.sh PAYLOAD [MACHINE [-DNAME=VALUE...]]
#   MACHINE: raspi3b (default), raspi4b
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
payload=$1
machine=${2:-raspi3b}
shift $(($# < 2 ? $# : 2))
variant=$(printf '%s' "$*" | tr -c 'A-Za-z0-9=_-' _)
out=$top/build/bench/board-decompress/$machine${variant:+-$variant}

echo
echo "== 6b. Emulated Raspberry Pi (QEMU $machine, TCG): decompress() against rt::memcpy =="
[ $# -eq 0 ] || echo "  decoder build: $*"
unavailable() { echo "  not available: $*"; exit 0; }
[ -s "$payload" ] || unavailable "no payload $payload"
mkdir -p "$out"
"$top/bench/board/build-program.sh" decompress_rate "$payload" "$out" "$@" >"$out/build.log" 2>&1 ||
  unavailable "the board program did not build (see $out/build.log)"
"$top/scripts/make-sd-image.sh" "$out/decompress_rate.efi" "$out/sd.img" >/dev/null ||
  unavailable "no SD image"
"$top/scripts/run-rpi.sh" --machine "$machine" --quiet --timeout 300 --log "$out/console.log" \
  --pl011-log "$out/pl011.log" "$out/sd.img" </dev/null 2>"$out/run.notes"
status=$?
[ "$status" -eq 0 ] && grep -aq "decompress-rate: done" "$out/console.log" ||
  unavailable "the run failed (status $status; console in $out/console.log)"
freq=$(grep -a "decompress-rate: started, counter" "$out/console.log" | sed -E 's/.*counter ([0-9]+) Hz.*/\1/')
tr -d '\r' <"$out/console.log" | grep -a '^decompress-rate: .*|' | sed 's/^decompress-rate: //' |
  awk -F'|' -v f="$freq" '
  function rate(b, s) { return s > 0 ? sprintf("%.0f MB/s", b / s / 1e6) : "-" }
  BEGIN {
    printf "  %-10s %-9s %9s %9s %6s %10s %10s %15s %8s %9s\n", "data", "setting", "plain",
           "stored", "ratio", "dec rate", "copy rate", "break-even", "3 MiB/s", "0.9 MiB/s"
  }
  {
    plain = $3; stored = $4; td = $5 / f; tc = $6 / f
    if ($7 != "complete") { printf "  %-10s %-9s decompression failed: %s\n", $1, $2, $7; next }
    saved = plain - stored; extra = td - tc
    if (saved <= 0 && extra >= 0) be = "never"
    else if (extra <= 0) be = saved > 0 ? "any" : sprintf("above %.0f MB/s", saved / extra / 1e6)
    else be = sprintf("%.0f MB/s", saved / extra / 1e6)
    # read + decompress against read + copy, at U-Boot read rates
    r3 = 3 * 1048576; r09 = 0.9 * 1048576
    printf "  %-10s %-9s %9d %9d %6.2f %10s %10s %15s %8.2f %9.2f\n", $1, $2, plain, stored,
           plain / stored, rate(plain, td), rate(plain, tc), be,
           (stored / r3 + td) / (plain / r3 + tc), (stored / r09 + td) / (plain / r09 + tc)
  }'
echo "  (last two columns: time to read and decompress a module over the time to read and"
echo "   copy it, at U-Boot's read rate on the emulated Pi 3 and Pi 4; counter $freq Hz)"
