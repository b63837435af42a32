#!/usr/bin/env bash
# The test command: installs what is missing, builds everything and runs all
# tests: the host tests, a short run of every fuzz target, then the target
# build, the image tool's optimised build installed as users get it, and the
# boots under EDK2 (with and without Secure Boot) and on the emulated
# Raspberry Pi 3 and 4 (U-Boot, the guest programs). Ends with one line that
# adds up every stage.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

"$top/scripts/setup.sh"

jobs=$(nproc)
passed=0
failed=0
log_dir="$top/build/test-logs"
mkdir -p "$log_dir"

# Runs a stage, shows its output, and adds the counts of its closing line
# ("N passed, M failed", or ctest's "... tests failed out of N").
stage() {
  local name=$1
  shift
  local log="$log_dir/$name.log"
  local status=0
  "$@" 2>&1 | tee "$log" || status=$?
  local p f
  if line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -1); then
    f=$(sed -E 's/.* ([0-9]+) tests failed out of.*/\1/' <<<"$line")
    p=$(( $(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line") - f ))
  elif line=$(grep -E '^([A-Za-z-]+: )?[0-9]+ passed, [0-9]+ failed' "$log" | tail -1); then
    p=$(sed -E 's/^([A-Za-z-]+: )?([0-9]+) passed.*/\2/' <<<"$line")
    f=$(sed -E 's/.* ([0-9]+) failed.*/\1/' <<<"$line")
  else
    p=0
    f=$(( status != 0 ))
  fi
  if [ "$status" -ne 0 ] && [ "$f" -eq 0 ]; then f=1; fi
  passed=$((passed + p))
  failed=$((failed + f))
  echo "stage $name: $p passed, $f failed"
}

cmake -S "$top" -B "$top/build/host" -G Ninja -DCMAKE_BUILD_TYPE=Debug
cmake --build "$top/build/host" -j "$jobs"
stage host-tests ctest --test-dir "$top/build/host" -j "$jobs" --output-on-failure
stage fuzz-smoke "$top/scripts/fuzz-smoke.sh"

cmake -S "$top" -B "$top/build/target" -G Ninja -DBOOT_TARGET=ON \
      -DCMAKE_TOOLCHAIN_FILE="$top/cmake/aarch64-efi-toolchain.cmake"
cmake --build "$top/build/target" -j "$jobs"
stage tool-install "$top/scripts/tool-install-test.sh"
stage edk2-boots "$top/scripts/edk2-boot-test.sh" "$top/build/target/bootstrap.efi"
stage secure-boot "$top/scripts/secure-boot-test.sh" "$top/build/target/bootstrap.efi" \
      "$top/build/host/tools/bootimage/bootimage"
stage rpi3-boots "$top/scripts/rpi3-boot-test.sh" "$top/build/target/bootstrap.efi"
stage rpi3-e2e "$top/scripts/rpi3-e2e-test.sh" "$top/build/target/bootstrap.efi" \
      "$top/build/host/tools/bootimage/bootimage"
stage rpi4-e2e "$top/scripts/rpi3-e2e-test.sh" --machine raspi4b "$top/build/target/bootstrap.efi" \
      "$top/build/host/tools/bootimage/bootimage"

echo
echo "total: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
