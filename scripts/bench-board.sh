#!/usr/bin/env bash
# Benchmark group 5: on the emulated Raspberry Pi 3 with U-Boot, the time
# from U-Boot starting the loader to the test kernel's first line for a
# 64 MiB image, beside a minimal EFI program that moves the same bytes once.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

echo
echo "== 5. Emulated Raspberry Pi 3 (U-Boot): loader to the test kernel's first line =="
missing=()
for f in tests/guest/CMakeLists.txt scripts/make-sd-image.sh scripts/run-rpi3.sh; do
  [ -e "$top/$f" ] || missing+=("$f")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "  not available: the guest programs and the Raspberry Pi 3 boot scripts are" \
       "missing (${missing[*]})"
  exit 0
fi
echo "  not available: the board measurement is not written yet"
