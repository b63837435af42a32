#!/usr/bin/env bash
# The test command: installs what is missing, builds everything and runs all
# tests: the host tests, a short run of every fuzz target, then the target
# build and its file checks, the image tool's optimised build installed as
# users get it, the boots under EDK2 (with and without Secure Boot, measured
# into an emulated TPM), the emulated boards' test tooling, the end-to-end
# boots on the emulated Raspberry Pi 3 and 4 (U-Boot, the guest programs)
# and of the Cortex-A76 board on QEMU's virt machine (EDK2 and U-Boot).
# Every stage ends with one line "NAME: P passed, F failed"; the last line
# adds them up.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

"$top/scripts/setup.sh"
. "$top/scripts/lib/common.sh"

passed=0
failed=0
log_dir="$top/build/test-logs"
mkdir -p "$log_dir"

# Runs a stage, shows its output, and adds the counts of its closing line
# (counts_line); a stage that fails without one counts as one failure.
stage() {
  local name=$1
  shift
  local log="$log_dir/$name.log"
  local status=0 p=0 f=0 line
  "$@" 2>&1 | tee "$log" || status=$?
  if line=$(grep -E '^[A-Za-z0-9_-]+: [0-9]+ passed, [0-9]+ failed$' "$log" | tail -1); then
    read -r p f < <(sed -E 's/^[^:]+: ([0-9]+) passed, ([0-9]+) failed$/\1 \2/' <<<"$line")
  fi
  if [ "$status" -ne 0 ] && [ "$f" -eq 0 ]; then f=1; fi
  passed=$((passed + p))
  failed=$((failed + f))
  echo "stage $name: $p passed, $f failed"
}

# ctest, its summary ("...% tests passed, F tests failed out of N") turned
# into the closing line of the stage.
host_tests() {
  local out="$log_dir/ctest.out" status=0 f n
  ctest --preset host -j "$(nproc)" | tee "$out" || status=$?
  if read -r f n < <(sed -nE 's/^[0-9]+% tests passed, ([0-9]+) tests failed out of ([0-9]+)$/\1 \2/p' \
                       "$out" | tail -1); then
    counts_line host-tests $((n - f)) "$f"
  fi
  return "$status"
}

bootimage=$top/build/host/tools/bootimage/bootimage
efi=$top/build/target/bootstrap.efi
build_preset host
stage host-tests host_tests
stage fuzz-smoke "$top/scripts/fuzz-smoke.sh"

build_preset target
stage loader-file "$top/scripts/loader-file-test.sh" "$efi"
stage tool-install "$top/scripts/tool-install-test.sh"
stage edk2-boots "$top/scripts/edk2-boot-test.sh" "$efi"
stage secure-boot "$top/scripts/secure-boot-test.sh" "$efi" "$bootimage"
stage measured-boot "$top/scripts/measured-boot-test.sh" "$efi" "$bootimage"
stage rpi-tooling "$top/scripts/rpi-tooling-test.sh"
stage rpi3-e2e "$top/scripts/rpi-e2e-test.sh" "$efi" "$bootimage"
stage rpi4-e2e "$top/scripts/rpi-e2e-test.sh" --machine raspi4b "$efi" "$bootimage"
stage a76-edk2-e2e "$top/scripts/a76-e2e-test.sh" --firmware edk2 "$efi" "$bootimage"
stage a76-uboot-e2e "$top/scripts/a76-e2e-test.sh" --firmware uboot "$efi" "$bootimage"

echo
counts_line total "$passed" "$failed"
[ "$failed" -eq 0 ]
