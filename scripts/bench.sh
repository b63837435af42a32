#!/usr/bin/env bash
# The benchmark command: builds the benchmarks in a Release configuration
# without sanitizers (build/bench) and the target loader (build/target), and
# prints every group of figures, each measured beside its limit in the same
# run, as medians of BENCH_REPS repetitions (default 7):
#   1. whole simulated boots against one host memmove of the same bytes
#   2. the runtime's copy routines and the ELF segment copy against glibc
#   3. the image tool against cat + md5sum of the same module files, and its
#      peak memory in a 1 GiB build and in builds from list files of millions
#      of attributes (BENCH_TOOL_BEFORE=BOOTIMAGE: the same rows for that
#      tool too); verify and list of a 1 GiB image against
#      md5sum; verify and extract of frames announcing gigabytes against
#      zstd -t, lz4 -t and their -d; compressed builds of a 2 GiB module
#      against zstd -1/-19 and lz4 -12
#   4. the loader's size and its stack high-water mark in a whole boot
#   5. the emulated Raspberry Pi 3: U-Boot to the test kernel's first line
#   6. module decompression (lz4, zstd) against a copy of the same bytes, on
#      the host and on the emulated Raspberry Pi 3 and 4
#   7. compressed modules: whole simulated boots of 256 MiB stored plain,
#      with zstd and with lz4 on the host, and the same system stored plain
#      and compressed booted on the emulated Raspberry Pi 3 and 4
# Groups 1 and 2 run a second time against a glibc restricted (through
# GLIBC_TUNABLES, x86-64 only) to what the loader's routines do: ordinary
# stores, and for group 2 also 16-byte vector moves.
#   scripts/bench.sh [GROUP...]     GROUP: 1 2 3 4 5 6 7 (default: all)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

groups=("$@")
[ ${#groups[@]} -gt 0 ] || groups=(1 2 3 4 5 6 7)
want() { [[ " ${groups[*]} " == *" $1 "* ]]; }

"$top/scripts/setup.sh"
. "$top/scripts/lib/common.sh"
bench_dir=$top/build/bench
mkdir -p "$top/build"
quietly "$bench_dir.log" build_preset bench
# Group 3 measures the tool as users run it (and builds the target loader).
tool=$("$top/scripts/build-tool.sh")

bench=("$bench_dir/loader_bench" --tool "$tool"
       --target-dir "$top/build/target" --work-dir "$bench_dir/work")
# glibc on x86-64 moves blocks above 3/4 of the L3 cache with non-temporal
# stores, and mid-sized ones with rep movsb/stosb; the loader's routines use
# ordinary stores throughout (on the board, the cores stop allocating cache
# lines for long runs of full-line writes by themselves). The second runs
# take those paths away, and for group 2 also the 32-byte AVX versions (the
# loader's chunks are 16 bytes, the width of the board's vector registers).
ordinary_stores="glibc.cpu.x86_non_temporal_threshold=0xfffffffffffffff"
ordinary_stores+=":glibc.cpu.x86_rep_movsb_threshold=0xffffffffffffffff"
ordinary_stores+=":glibc.cpu.x86_rep_stosb_threshold=0xffffffffffffffff"
ordinary_stores+=":glibc.cpu.x86_shared_cache_size=0x7fffffffffff"  # SSSE3 versions: no movntps
sixteen_bytes="glibc.cpu.hwcaps=-AVX2,-AVX,-AVX_Fast_Unaligned_Load,-AVX512F:$ordinary_stores"

echo "bench: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), $(uname -m)"
echo "bench: ratios are ours / limit; below 1 means faster than the limit"
if want 1; then
  "${bench[@]}" boot
  GLIBC_TUNABLES=$ordinary_stores "${bench[@]}" boot \
    --libc-note "libc with ordinary stores: no non-temporal stores, no rep movsb/stosb"
fi
if want 2; then
  "${bench[@]}" copy
  GLIBC_TUNABLES=$sixteen_bytes "${bench[@]}" copy \
    --libc-note "libc with 16-byte vectors (SSE2/SSSE3 versions) and the same store limits"
fi
want 3 && "${bench[@]}" tool
want 4 && "${bench[@]}" footprint
if want 5; then
  "$top/scripts/bench-board.sh"
fi
if want 6; then
  "${bench[@]}" --board-payload "$bench_dir/board-decompress.payload" decompress
  for machine in raspi3b raspi4b; do
    "$top/scripts/bench-board-decompress.sh" "$bench_dir/board-decompress.payload" "$machine"
  done
fi
if want 7; then
  "${bench[@]}" --write-system-data "$bench_dir/system-data" compressed-boot
  "$top/scripts/bench-board-compressed.sh" "$bench_dir/system-data" "$tool"
fi
exit 0
