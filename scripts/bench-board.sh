#!/usr/bin/env bash
# Benchmark group 5: on the emulated Raspberry Pi 3 with U-Boot, the time
# from U-Boot starting the loader ("Booting /efi...") to the test kernel's
# first line, for a boot image of about 64 MiB (the guest programs and one
# large data module), beside a minimal UEFI program (bench/board) that
# carries the same module bytes and only moves them once with the loader's
# memmove. Both files are read from the card by U-Boot before the mark, so
# the card's read time is not in either figure; U-Boot's own copy of the
# PE32+ image into place is in both. The minimal program then also times,
# with the generic timer, the loader's cache maintenance before a kernel
# entry over the bytes it moved. Medians of BOARD_REPS runs
# (default 3). Needs the builds that scripts/bench.sh makes.
#   scripts/bench-board.sh
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/lib/common.sh"
reps=${BOARD_REPS:-3}
out=$top/build/bench/board
bootimage=$top/build/bench/tools/bootimage/bootimage
efi=$top/build/target/bootstrap.efi

echo
echo "== 5. Emulated Raspberry Pi 3 (QEMU raspi3b, U-Boot): loader against one move (median of $reps) =="
unavailable() { echo "  not available: $*"; exit 0; }
for f in "$bootimage" "$efi"; do
  [ -f "$f" ] || unavailable "$f is not built (run scripts/bench.sh)"
done
mkdir -p "$out"
"$top/scripts/build-guests.sh" "$top/build/guest" >"$out/guests.log" 2>&1 ||
  unavailable "the guest build failed (see $out/guests.log)"

# The data module fills the image up to about 64 MiB.
python3 "$top/scripts/random-file.py" "$out/data.bin" $(( (64 << 20) - (640 << 10) )) 64
"$top/scripts/guest-modules.sh" --kernel-args "-nokmon" --module "$out/data.bin" \
  "$top/build/guest" >"$out/modules.list"
"$bootimage" build -t "$efi" -o "$out/loader.efi" -c "bootstrap -modaddr 0x01100000" \
  -l "$out/modules.list" >"$out/bootimage.log" 2>&1 ||
  unavailable "bootimage build failed (see $out/bootimage.log)"
image_size=$(stat -c %s "$out/loader.efi")
template_size=$(stat -c %s "$efi")
# The minimal program's payload: the image's module area, byte for byte.
tail -c +$((template_size + 1)) "$out/loader.efi" >"$out/payload.bin"
"$top/bench/board/build-program.sh" move_once "$out/payload.bin" "$out/move-once" >"$out/move-once.log" 2>&1 ||
  unavailable "the minimal program did not build (see $out/move-once.log)"
for card in "loader.efi loader.img" "move-once/move_once.efi move-once.img"; do
  set -- $card
  "$top/scripts/make-sd-image.sh" "$out/$1" "$out/$2" >/dev/null
done

# run NAME IMAGE FIRST_MARK END_MARK: one boot; prints the seconds from
# U-Boot's "Booting /efi" to END_MARK and from the program's own first line
# (FIRST_MARK) to END_MARK, or nothing when the run went wrong.
run() {
  local name=$1 image=$2 first_mark=$3 end_mark=$4
  local log=$out/$name.log notes=$out/$name.notes
  "$top/scripts/run-rpi.sh" --quiet --timeout 180 --log "$log" --pl011-log "$out/pl011.log" \
    --mark "Booting /efi" --mark "$first_mark" --mark "$end_mark" "$image" </dev/null 2>"$notes"
  local status=$?
  local a b c
  a=$(runner_mark "Booting /efi" "$notes")
  b=$(runner_mark "$first_mark" "$notes")
  c=$(runner_mark "$end_mark" "$notes")
  if [ "$status" -ne 0 ] || [ -z "$a" ] || [ -z "$b" ] || [ -z "$c" ]; then
    echo "bench-board: $name run failed (status $status; console in $log)" >&2
    return
  fi
  if [ "$name" = loader ] && ! grep -aqF "test kernel verdict: PASS (" "$log"; then
    echo "bench-board: the test kernel did not pass (console in $log)" >&2
    return
  fi
  awk -v a="$a" -v b="$b" -v c="$c" 'BEGIN { printf "%.2f %.2f\n", c - a, c - b }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) exit; if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v l="$1" -v m="$2" 'BEGIN { if (m > 0) printf "%.2f", l / m; else printf "n/a (under the marks'"'"' 0.01 s)" }'; }

loader_total=() loader_own=() move_total=() move_own=() caches=()
for _ in $(seq "$reps"); do
  if r=$(run loader "$out/loader.img" "EFI Q9::Bootstrap" "test kernel: entered") && [ -n "$r" ]; then
    loader_total+=("${r% *}") loader_own+=("${r#* }")
  fi
  if r=$(run move-once "$out/move-once.img" "move-once: started" "move-once: done") && [ -n "$r" ]; then
    move_total+=("${r% *}") move_own+=("${r#* }")
    us=$(grep -aoE "cache maintenance over [0-9]+ bytes: [0-9]+ us" "$out/move-once.log" |
         sed -E 's/.*: ([0-9]+) us/\1/')
    [ -n "$us" ] && caches+=("$us")
  fi
done
[ ${#loader_total[@]} -gt 0 ] && [ ${#move_total[@]} -gt 0 ] ||
  unavailable "no successful runs (logs in $out)"
lt=$(printf '%s\n' "${loader_total[@]}" | median)
lo=$(printf '%s\n' "${loader_own[@]}" | median)
mt=$(printf '%s\n' "${move_total[@]}" | median)
mo=$(printf '%s\n' "${move_own[@]}" | median)
printf "  image %s bytes, module area %s bytes; seconds (QEMU TCG, marks to 0.01 s)\n" \
  "$image_size" "$(stat -c %s "$out/payload.bin")"
printf "  %-58s %7s %7s %7s\n" "" loader "1 move" ratio
printf "  %-58s %7s %7s %7s\n" "from U-Boot's \"Booting /efi\" (U-Boot's image copy included)" \
  "$lt" "$mt" "$(ratio "$lt" "$mt")"
printf "  %-58s %7s %7s %7s\n" "from the program's first line" "$lo" "$mo" "$(ratio "$lo" "$mo")"
echo "  (to \"test kernel: entered\" and \"move-once: done\"; runs: loader ${loader_total[*]}, move ${move_total[*]})"
if [ ${#caches[@]} -gt 0 ]; then
  printf "  the loader's cache maintenance before the entry over the %s moved bytes: %s us\n" \
    "$(stat -c %s "$out/payload.bin")" "$(printf '%s\n' "${caches[@]}" | median)"
  echo "  (generic timer; clean by line to the point of coherency, I-cache invalidate, barriers; runs: ${caches[*]} us)"
fi
