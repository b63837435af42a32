#!/usr/bin/env bash
# The test command: installs what is missing, builds everything and runs all
# tests.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

"$top/scripts/setup.sh"

jobs=$(nproc)
cmake -S "$top" -B "$top/build/host" -G Ninja -DCMAKE_BUILD_TYPE=Debug
cmake --build "$top/build/host" -j "$jobs"
ctest --test-dir "$top/build/host" -j "$jobs" --output-on-failure
