# Checks for the emulator boot tests, sourced by them once $top is set. A
# case runs its boot with the console in $log and the exit status in
# $status, adds a reason for every check that fails, and ends with verdict;
# summary NAME prints the closing count line and returns non-zero when a
# case failed.
. "$top/scripts/lib/common.sh"
passed=0
failed=0
reasons=()
log=
status=0

# boot_test_start [EFI [BOOTIMAGE]]: what a boot test of the guest programs
# starts from: $efi and $bootimage, the loader and the image tool (default:
# the target and host builds), both built; the guest programs built in
# $guest; $work, a scratch directory removed on exit.
boot_test_start() {
  efi=${1:-$top/build/target/bootstrap.efi}
  bootimage=${2:-$top/build/host/tools/bootimage/bootimage}
  guest=$top/build/guest
  require_built "$efi" "$bootimage"
  build_guests "$guest"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  start_clock
}

# The console output contains the fixed text.
expect() { grep -aqF -- "$1" "$log" || reasons+=("missing ${2:-\"$1\"}"); }
# The console output matches the extended regular expression.
expect_match() { grep -aqE -- "$1" "$log" || reasons+=("missing ${2:-\"$1\"}"); }
expect_not() { ! grep -aqF -- "$1" "$log" || reasons+=("unexpected \"$1\""); }
expect_status() { [ "$status" -eq "$1" ] || reasons+=("exit status $status, expected $1"); }
# The test kernel passed every check and ended the run with status 0.
expect_pass() {
  expect "test kernel verdict: PASS ("
  expect_not "[FAIL]"
  expect_not "Synchronous"
  expect_status 0
}
# The first line with the first text comes before the first with the second.
expect_in_order() {
  local first second
  first=$(grep -anF -m1 -- "$1" "$log" | cut -d: -f1)
  second=$(grep -anF -m1 -- "$2" "$log" | cut -d: -f1)
  if [ -n "$first" ] && [ -n "$second" ] && [ "$first" -gt "$second" ]; then
    reasons+=("\"$2\" before \"$1\"")
  fi
}
# expect_fatal_stop NOTES MESSAGE: the run stopped at the loader's reboot
# prompt (status 3) within 5 s of it, the runner's notes (its standard
# error) ending in the loader's message.
expect_fatal_stop() {
  local notes=$1 message=$2 after
  expect_status 3
  expect_not "Rebooting."
  [[ $(tail -n 1 "$notes") == *"$message"* ]] ||
    reasons+=("last line \"$(tail -n 1 "$notes")\", not the loader's \"$message\"")
  after=$(sed -nE 's/.*reboot prompt \(the run ended ([0-9.]+) s after it\).*/\1/p' "$notes")
  if [ -z "$after" ]; then
    reasons+=("no stop at the reboot prompt noted")
  elif ! awk -v a="$after" 'BEGIN { exit !(a < 5) }'; then
    reasons+=("the run ended $after s after the prompt (at most 5)")
  fi
}

# A case's seconds count from the verdict before it, or from the last
# start_clock (a test calls it once what all its cases share is ready).
start_clock() { case_start=$(date +%s.%N); }
start_clock
case_seconds() { awk -v a="$case_start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }'; }

# verdict NAME [EXTRA]: PASS or FAIL with the seconds the case took and, on
# failure, the reasons and the end of the console.
verdict() {
  local name=$1 extra=${2:-}
  local seconds
  seconds=$(case_seconds)
  if [ ${#reasons[@]} -eq 0 ]; then
    echo "PASS: $name (${seconds}s)$extra"
    passed=$((passed + 1))
  else
    local joined
    joined=$(printf '%s; ' "${reasons[@]}")
    echo "FAIL: $name (${seconds}s): ${joined%; }"
    if [ -n "$log" ] && [ -f "$log" ]; then
      echo "----- console output -----"
      tr -d '\000' <"$log" | tail -n 40
      echo "-----"
    fi
    failed=$((failed + 1))
  fi
  reasons=()
  start_clock
}

summary() {
  counts_line "$1" "$passed" "$failed"
  [ "$failed" -eq 0 ]
}
