#!/usr/bin/env bash
# Benchmark group 7, board part: on the emulated Raspberry Pi 3 and 4 (QEMU
# raspi3b and raspi4b, U-Boot), the same system stored plain, with zstd and
# with lz4: the guest programs and 32 MiB of realistic data (16 MiB of
# AArch64 ELF files, 8 MiB of headers, 8 MiB of random bytes, which stay
# plain). Seconds from U-Boot starting to read the image ("Found EFI
# removable media binary") to the test kernel's first line, and the image
# file's size, each beside the plain image's; the goal is 0.5 for both.
# The fastest and the median of BOARD_REPS runs of each (default 5); the
# ratios compare medians.
#   scripts/bench-board-compressed.sh SYSTEM_DATA_DIR BOOTIMAGE [MACHINE...]
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
data=$1
bootimage=$2
shift 2
machines=("$@")
[ ${#machines[@]} -gt 0 ] || machines=(raspi3b raspi4b)
reps=${BOARD_REPS:-5}
out=$top/build/bench/board-compressed
efi=$top/build/target/bootstrap.efi

echo
echo "== 7b. Emulated Raspberry Pi: the system stored compressed against plain (min and median of $reps) =="
unavailable() { echo "  not available: $*"; exit 0; }
for f in "$data/elf.bin" "$data/text.txt" "$data/random.bin" "$bootimage" "$efi"; do
  [ -s "$f" ] || unavailable "$f is missing (run scripts/bench.sh)"
done
mkdir -p "$out"
"$top/scripts/build-guests.sh" "$top/build/guest" >"$out/guests.log" 2>&1 ||
  unavailable "the guest build failed (see $out/guests.log)"
"$top/scripts/guest-modules.sh" --kernel-args "-nokmon" --module "$data/elf.bin" \
  --module "$data/text.txt" --module "$data/random.bin" "$top/build/guest" >"$out/modules.list"

settings=(plain zstd lz4)
declare -A size seconds
for s in "${settings[@]}"; do
  compress=()
  [ "$s" = plain ] || compress=(--compress "$s")
  "$bootimage" build -t "$efi" -o "$out/$s.efi" -l "$out/modules.list" "${compress[@]}" \
    >"$out/$s.build.log" 2>&1 || unavailable "bootimage build failed (see $out/$s.build.log)"
  size[$s]=$(stat -c %s "$out/$s.efi")
  "$top/scripts/make-sd-image.sh" "$out/$s.efi" "$out/$s.img" >/dev/null ||
    unavailable "no SD image"
done

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
# One boot: the seconds from the start of the read to the kernel's first
# line, and U-Boot's read rate, or nothing when the run went wrong.
run() {
  local machine=$1 s=$2 log=$out/$1-$2.log notes=$out/$1-$2.notes
  "$top/scripts/run-rpi.sh" --machine "$machine" --quiet --timeout 240 --log "$log" \
    --pl011-log "$out/pl011.log" --mark "Found EFI removable media binary" \
    --mark "test kernel: entered" "$out/$s.img" </dev/null 2>"$notes"
  grep -aq "test kernel verdict: PASS" "$log" || return
  local a b
  a=$(grep -F "run: 'Found EFI removable media binary' after " "$notes" | sed -E 's/.* after ([0-9.]+) s$/\1/')
  b=$(grep -F "run: 'test kernel: entered' after " "$notes" | sed -E 's/.* after ([0-9.]+) s$/\1/')
  [ -n "$a" ] && [ -n "$b" ] && awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f\n", b - a }'
}

printf "  %-8s %-6s %10s %6s %9s %9s %6s  %s\n" board stored "image" size "min s" "median s" time \
  "U-Boot read"
for machine in "${machines[@]}"; do
  for s in "${settings[@]}"; do
    times=()
    for ((i = 0; i < reps; i++)); do
      t=$(run "$machine" "$s")
      [ -n "$t" ] && times+=("$t")
    done
    if [ ${#times[@]} -eq 0 ]; then
      printf "  %-8s %-6s the boot failed (console in %s)\n" "$machine" "$s" "$out/$machine-$s.log"
      continue
    fi
    seconds[$machine-$s]=$(printf '%s\n' "${times[@]}" | median)
    fastest=$(printf '%s\n' "${times[@]}" | sort -g | head -n 1)
    [ ${#times[@]} -eq "$reps" ] ||
      echo "  ($machine $s: ${#times[@]} of $reps boots passed; console in $out/$machine-$s.log)"
    read_line=$(tr -d '\r' <"$out/$machine-$s.log" | grep -a -m1 "bytes read in" || true)
    awk -v m="$machine" -v s="$s" -v sz="${size[$s]}" -v psz="${size[plain]}" \
        -v t="${seconds[$machine-$s]}" -v pt="${seconds[$machine-plain]:-0}" -v r="$read_line" \
        -v f="$fastest" \
        'BEGIN { printf "  %-8s %-6s %9.1fM %6.2f %9.2f %9.2f %6s  %s\n", m, s, sz / 1048576,
                 sz / psz, f, t, (pt > 0 ? sprintf("%.2f", t / pt) : "-"), r }'
  done
done
echo "  (size and time: over the plain image's on the same board; goal: at most 0.5 for both;"
echo "   time from U-Boot starting to read the image to the test kernel's first line)"
