#!/usr/bin/env bash
# The test command: installs what is missing, builds everything and runs all
# tests: the host tests, a short run of every fuzz target, then the target
# build and its boots under EDK2.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

"$top/scripts/setup.sh"

jobs=$(nproc)
cmake -S "$top" -B "$top/build/host" -G Ninja -DCMAKE_BUILD_TYPE=Debug
cmake --build "$top/build/host" -j "$jobs"
ctest --test-dir "$top/build/host" -j "$jobs" --output-on-failure
"$top/scripts/fuzz-smoke.sh"

cmake -S "$top" -B "$top/build/target" -G Ninja -DBOOT_TARGET=ON \
      -DCMAKE_TOOLCHAIN_FILE="$top/cmake/aarch64-efi-toolchain.cmake"
cmake --build "$top/build/target" -j "$jobs"
"$top/scripts/edk2-boot-test.sh" "$top/build/target/bootstrap.efi"
