#!/usr/bin/env bash
# Builds the guest programs (test kernel, root pager, root task) with the
# AArch64 cross compiler into build/guest/, plus a data module for the
# checksum checks.
#   scripts/build-guests.sh [BUILD_DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$top/build/guest}

configure=(cmake -S "$top/tests/guest" -B "$out" -G Ninja
           -DCMAKE_TOOLCHAIN_FILE="$top/cmake/aarch64-toolchain.cmake")
# A build tree that an older tree configured differently is configured afresh.
"${configure[@]}" >/dev/null 2>&1 || "${configure[@]}" --fresh >/dev/null
cmake --build "$out"
python3 "$top/tests/guest/data_module.py" "$out/data.bin"
