#!/usr/bin/env bash
# Builds the guest programs (test kernel, root pager, root task) with the
# AArch64 cross compiler into build/guest/, plus a data module for the
# checksum checks.
#   scripts/build-guests.sh [BUILD_DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$top/build/guest}

cmake -S "$top/tests/guest" -B "$out" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$top/tests/guest/toolchain-aarch64.cmake" >/dev/null
cmake --build "$out"

# A data module (kind "other") with fixed pseudo-random contents.
python3 - "$out/data.bin" <<'PY'
import random, sys
rng = random.Random(0x5eed)
open(sys.argv[1], "wb").write(bytes(rng.getrandbits(8) for _ in range(150001)))
PY
