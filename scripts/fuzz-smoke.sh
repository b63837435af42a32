#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, ASan+UBSan) and runs each one
# briefly from its seeds: a regression check, not a campaign. Any finding
# fails the run; the crashing input is left in build/fuzz/findings/<target>.
# FUZZ_SMOKE_SECONDS sets the time per target (default 15).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/lib/common.sh"
build="$top/build/fuzz"
seconds=${FUZZ_SMOKE_SECONDS:-15}

(cd "$top" && cmake --preset fuzz >/dev/null && cmake --build --preset fuzz -j "$(nproc)")

targets=()
for t in "$build"/*_fuzz; do
  [ -x "$t" ] && targets+=("$(basename "$t")")
done
[ ${#targets[@]} -gt 0 ] || die "no fuzz targets built"

# Memory limits: the image tool's readers must stay within a small multiple
# of their input. AddressSanitizer keeps up to 256 MiB of freed memory in
# its quarantine, which a long run of the tool's targets fills and which
# counts towards the limit; 16 MiB keeps use-after-free checks on recent
# frees without hiding the tool's own memory behind the sanitizer's.
declare -A rss_limit=([image_tool_fuzz]=512 [module_list_fuzz]=512)
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=16}

# All targets at once, each on its own core; a fresh corpus per run so the
# result does not depend on earlier runs.
pids=()
for t in "${targets[@]}"; do
  work="$build/smoke/$t"
  rm -rf "$work" "$build/findings/$t"
  mkdir -p "$work/corpus" "$build/findings/$t"
  "$build/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb="${rss_limit[$t]:-4096}" \
      -artifact_prefix="$build/findings/$t/" "$work/corpus" "$build/seeds/$t" \
      >"$work/log" 2>&1 &
  pids+=($!)
done

passed=0
failed=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    echo "fuzz-smoke: $t: $(grep -E '^#[0-9]+[[:space:]]+DONE' "$build/smoke/$t/log" | tail -1)"
    passed=$((passed + 1))
  else
    echo "fuzz-smoke: $t: FINDING (log: $build/smoke/$t/log)" >&2
    tail -n 40 "$build/smoke/$t/log" >&2
    failed=$((failed + 1))
  fi
done
counts_line fuzz-smoke "$passed" "$failed"
[ "$failed" -eq 0 ]
