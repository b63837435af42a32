#!/usr/bin/env bash
# Builds the image tool as users run it: optimised, without sanitizers
# (build/tool), and the plain loader it installs beside itself
# (build/target). Prints the tool's path. The host build (build/host) keeps
# its sanitizer build of the tool for the tests.
#   scripts/build-tool.sh            then, if you like:
#   cmake --install build/tool --prefix PREFIX
#     (PREFIX/bin/bootimage, PREFIX/share/bootstrap/bootstrap.efi and the
#     manual page PREFIX/share/man/man1/bootimage.1)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
{
  cmake -S "$top" -B "$top/build/tool" -G Ninja -DBOOT_TOOL_ONLY=ON
  cmake --build "$top/build/tool" -j "$(nproc)"
  cmake -S "$top" -B "$top/build/target" -G Ninja -DBOOT_TARGET=ON \
        -DCMAKE_TOOLCHAIN_FILE="$top/cmake/aarch64-efi-toolchain.cmake"
  cmake --build "$top/build/target" -j "$(nproc)"
} >"$top/build/tool.log" 2>&1 || { cat "$top/build/tool.log" >&2; echo "build-tool: build failed" >&2; exit 1; }
echo "$top/build/tool/tools/bootimage/bootimage"
