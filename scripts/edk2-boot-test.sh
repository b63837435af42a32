#!/usr/bin/env bash
# Boots the loader under EDK2 on QEMU's virt machine and judges each run by
# what it printed and by QEMU's exit status. The Raspberry Pi devices do not
# exist on virt, so the runs use a CPU that neither built-in board has: the
# loader starts, selects a platform, stops with "Unexpected CPU type", waits
# for the key this script sends, and resets through the firmware, which makes
# QEMU (-no-reboot) exit with 0.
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

. "$top/scripts/lib/boot-checks.sh"

# Runs QEMU with the given machine option; leaves the console output in
# $log and QEMU's exit status in $status. A fault makes EDK2 print
# "Synchronous Exception" and hang, so the run is cut short then.
# A key is written to the console once the reboot prompt has appeared.
boot() {
  local machine=$1 memory=$2
  log="$logs/$3.log"
  local keys="$logs/$3.keys"
  rm -f "$keys"
  mkfifo "$keys"
  timeout "$limit" qemu-system-aarch64 -M "$machine" -cpu cortex-a57 -m "$memory" \
    -bios "$firmware" -nographic -nic none -serial stdio -monitor none -no-reboot \
    -kernel "$efi" <"$keys" >"$log" 2>&1 &
  local pid=$!
  exec 3>"$keys"
  local sent=no
  while kill -0 "$pid" 2>/dev/null; do
    if grep -aq "Synchronous Exception" "$log"; then
      sleep 0.2  # let the exception report finish
      kill "$pid" 2>/dev/null
      break
    fi
    if [ $sent = no ] && grep -aq "Key press reboots" "$log"; then
      sleep 0.2
      printf 'k' >&3
      sent=yes
    fi
    sleep 0.05
  done
  wait "$pid"
  status=$?
  exec 3>&-
}

# What a run printed from the banner on, without the firmware's own lines
# and NUL bytes, for comparing runs.
loader_output() { tr -d '\000' <"$1" | sed -n '/EFI Q9::Bootstrap/,$p'; }

run_case() {
  local name=$1 machine=$2 memory=$3 acpi=$4
  local t0
  t0=$(date +%s.%N)
  boot "$machine" "$memory" "$name"

  expect_not "Synchronous Exception"
  expect "EFI Q9::Bootstrap"
  # The output layer sends a carriage return before every line feed.
  expect_match $'Unexpected CPU type\r$' '"Unexpected CPU type" ending in CR LF'
  # EDK2's text output shows the escape character as "?".
  expect_match $'[\e?]\\[1mKey press reboots\\.\\.\\.[\e?]\\[m' 'the bold reboot prompt'
  expect_match $'^Rebooting\\.\r$' '"Rebooting." after the key'
  expect_in_order "EFI Q9::Bootstrap" "Unexpected CPU type"
  expect_in_order "Unexpected CPU type" "Key press reboots"
  expect_in_order "Key press reboots" "Rebooting."
  if [ "$acpi" = yes ]; then
    expect_not "No RSDP found"
  else
    expect "No RSDP found in EFI system table"
    expect_in_order "No RSDP found in EFI system table" "Unexpected CPU type"
  fi
  expect_status 0
  verdict "$name" "$t0"
}

run_case "EDK2 with ACPI tables" virt 1024 yes
cp "$log" "$logs/first-run.log"
run_case "EDK2 without ACPI tables" virt,acpi=off 1024 no

# EDK2 loads an image near the top of RAM, so with 512 MiB and with 2 GiB the
# loader runs at different addresses; a relocation fault would show as a
# different or missing output.
name="Same output when loaded elsewhere (512 MiB and 2 GiB)"
t0=$(date +%s.%N)
boot virt 512 small
small="$logs/small.log"
status_small=$status
boot virt 2048 large
if [ "$status_small" -ne 0 ]; then reasons+=("QEMU exit status $status_small with 512 MiB"); fi
if ! diff <(loader_output "$small") <(loader_output "$log") >/dev/null; then
  reasons+=("outputs differ")
fi
if ! diff <(loader_output "$small") <(loader_output "$logs/first-run.log") >/dev/null; then
  reasons+=("output differs from the 1 GiB run")
fi
expect "Rebooting."
expect_status 0
verdict "$name" "$t0"

summary
