# Helpers the scripts share, sourced once $top (the source tree) is set.
# Messages start with the script's name.
script_name=$(basename "$0" .sh)

# die MESSAGE...: the message on standard error, exit status 1.
die() {
  echo "$script_name: $*" >&2
  exit 1
}

# require_built FILE...: stops unless every file exists (build outputs).
require_built() {
  local f
  for f in "$@"; do
    [ -f "$f" ] || die "$f not found (build first)"
  done
}

# build_preset NAME: configures and builds the CMake preset NAME
# (CMakePresets.json: host, target, fuzz, bench, tool). A build tree that an
# older tree configured differently (another toolchain file) is configured
# afresh.
build_preset() {
  (cd "$top" && { cmake --preset "$1" || cmake --preset "$1" --fresh; } &&
   cmake --build --preset "$1" -j "$(nproc)")
}

# quietly LOG COMMAND...: runs COMMAND with its output in LOG; when it
# fails, shows LOG and stops.
quietly() {
  local log=$1
  shift
  "$@" >"$log" 2>&1 || { cat "$log" >&2; die "$* failed (output in $log)"; }
}

# build_guests DIR: the guest programs and their data module in DIR.
build_guests() {
  "$top/scripts/build-guests.sh" "$1" >/dev/null || die "guest build failed"
}

# counts_line NAME PASSED FAILED: the closing line of every test stage;
# scripts/test.sh adds these lines up.
counts_line() {
  echo "$1: $2 passed, $3 failed"
}

# runner_mark TEXT NOTES: the seconds until TEXT first appeared on the
# console, from the notes (standard error) of a run with --mark TEXT.
runner_mark() {
  grep -F "run: '$1' after " "$2" | sed -E 's/.* after ([0-9.]+) s$/\1/'
}
