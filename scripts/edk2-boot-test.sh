#!/usr/bin/env bash
# Boots the loader under EDK2 on QEMU's virt machine, once with the
# firmware's ACPI tables and once without, and judges each run by what it
# printed and by QEMU's exit status (the loader ends the run with
# ResetSystem(EfiResetShutdown), which makes QEMU exit with 0).
#   scripts/edk2-boot-test.sh [bootstrap.efi]
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
efi=${1:-$top/build/target/bootstrap.efi}
firmware=/usr/share/qemu-efi-aarch64/QEMU_EFI.fd
limit=${EDK2_BOOT_TIMEOUT:-60}  # seconds per run

if [ ! -f "$efi" ]; then
  echo "edk2-boot-test: $efi not found (build the target first)" >&2
  exit 1
fi
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

passed=0
failed=0

# Runs QEMU with the given machine option; leaves the console output in
# $log and QEMU's exit status in $status. A fault makes EDK2 print
# "Synchronous Exception" and hang, so the run is cut short then.
boot() {
  local machine=$1
  log="$logs/$2.log"
  timeout "$limit" qemu-system-aarch64 -M "$machine" -cpu cortex-a72 -m 1024 \
    -bios "$firmware" -nographic -nic none -serial stdio -monitor none \
    -kernel "$efi" </dev/null >"$log" 2>&1 &
  local pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    if grep -aq "Synchronous Exception" "$log"; then
      sleep 0.2  # let the exception report finish
      kill "$pid" 2>/dev/null
      break
    fi
    sleep 0.05
  done
  wait "$pid"
  status=$?
}

# Checks of one run; each failing check adds a reason.
reasons=()
expect() { grep -aq -- "$1" "$log" || reasons+=("missing ${2:-\"$1\"}"); }
expect_not() { ! grep -aq -- "$1" "$log" || reasons+=("unexpected \"$1\""); }
expect_in_order() {
  local first second
  first=$(grep -an -m1 -- "$1" "$log" | cut -d: -f1)
  second=$(grep -an -m1 -- "$2" "$log" | cut -d: -f1)
  if [ -n "$first" ] && [ -n "$second" ] && [ "$first" -gt "$second" ]; then
    reasons+=("\"$2\" before \"$1\"")
  fi
}

verdict() {
  local name=$1 seconds=$2
  [ "$status" -eq 0 ] || reasons+=("QEMU exit status $status")
  if [ ${#reasons[@]} -eq 0 ]; then
    echo "PASS: $name (${seconds}s)"
    passed=$((passed + 1))
  else
    local joined
    joined=$(printf '%s; ' "${reasons[@]}")
    echo "FAIL: $name (${seconds}s): ${joined%; }"
    echo "----- console output of $name -----"
    tr -d '\000' <"$log" | tail -n 40
    echo "-----"
    failed=$((failed + 1))
  fi
  reasons=()
}

run_case() {
  local name=$1 machine=$2 acpi=$3
  local t0
  t0=$(date +%s.%N)
  boot "$machine" "$name"
  local seconds
  seconds=$(awk -v a="$t0" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')

  expect_not "Synchronous Exception"
  expect "EFI Q9::Bootstrap"
  # The output layer sends a carriage return before every line feed.
  expect $'Loader console ready\r$' '"Loader console ready" ending in CR LF'
  expect_in_order "EFI Q9::Bootstrap" "Loader console ready"
  if [ "$acpi" = yes ]; then
    expect_not "No RSDP found"
  else
    expect "No RSDP found in EFI system table"
    expect_in_order "No RSDP found in EFI system table" "Loader console ready"
  fi
  verdict "$name" "$seconds"
}

run_case "EDK2 with ACPI tables" virt yes
run_case "EDK2 without ACPI tables" virt,acpi=off no

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
