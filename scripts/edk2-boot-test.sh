#!/usr/bin/env bash
# Boots the loader under EDK2 on QEMU's virt machine and judges each run by
# what it printed and by QEMU's exit status. The Raspberry Pi devices do not
# exist on virt, so the runs use a CPU that neither built-in board has: the
# loader starts, selects a platform, stops with "Unexpected CPU type", waits
# for the key the runner sends, and resets through the firmware, which makes
# QEMU (-no-reboot) exit with 0.
#   scripts/edk2-boot-test.sh [bootstrap.efi]
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
efi=${1:-$top/build/target/bootstrap.efi}
limit=${EDK2_BOOT_TIMEOUT:-60}  # seconds per run

. "$top/scripts/lib/boot-checks.sh"
require_built "$efi"
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

# boot MACHINE MEMORY NAME: one run through scripts/run-edk2.sh, which
# answers the reboot prompt and cuts a fault ("Synchronous Exception")
# short; the console in $log, QEMU's exit status in $status.
boot() {
  log="$logs/$3.log"
  "$top/scripts/run-edk2.sh" --quiet --machine "$1" --memory "$2" --timeout "$limit" \
    --log "$log" --answer-prompt "$efi" </dev/null 2>"$logs/$3.notes"
  status=$?
}

# What a run printed from the banner on, without the firmware's own lines
# and NUL bytes, for comparing runs.
loader_output() { tr -d '\000' <"$1" | sed -n '/EFI Q9::Bootstrap/,$p'; }

run_case() {
  local name=$1 machine=$2 memory=$3 acpi=$4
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
  verdict "$name"
}

run_case "EDK2 with ACPI tables" virt 1024 yes
cp "$log" "$logs/first-run.log"
run_case "EDK2 without ACPI tables" virt,acpi=off 1024 no

# EDK2 loads an image near the top of RAM, so with 512 MiB and with 2 GiB the
# loader runs at different addresses; a relocation fault would show as a
# different or missing output.
name="Same output when loaded elsewhere (512 MiB and 2 GiB)"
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
verdict "$name"

# Without --answer-prompt the run ends at the prompt itself, the loader's
# message last.
name="A loader stop ends the run at its reboot prompt, its message last"
log="$logs/stop.log"
"$top/scripts/run-edk2.sh" --quiet --timeout "$limit" --log "$log" "$efi" \
  </dev/null 2>"$logs/stop.notes"
status=$?
expect "Unexpected CPU type"
expect_fatal_stop "$logs/stop.notes" "Unexpected CPU type"
verdict "$name"

summary edk2-boots
