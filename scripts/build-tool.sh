#!/usr/bin/env bash
# Builds the image tool as users run it: optimised, without sanitizers
# (build/tool), and the plain loader it installs beside itself
# (build/target). Prints the tool's path. The host build (build/host) keeps
# its sanitizer build of the tool for the tests. On a fresh clone it first
# runs scripts/setup.sh, which installs what is missing (as root) or says
# what to install.
#   scripts/build-tool.sh            then, if you like:
#   cmake --install build/tool --prefix PREFIX
#     (PREFIX/bin/bootimage, PREFIX/share/bootstrap/bootstrap.efi and the
#     manual page PREFIX/share/man/man1/bootimage.1)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/lib/common.sh"

# Quiet and quick when everything is there.
"$top/scripts/setup.sh" >&2 ||
  die "the build needs what scripts/setup.sh installs; run scripts/setup.sh (as root) first"
mkdir -p "$top/build"
quietly "$top/build/tool.log" build_preset tool
quietly "$top/build/target.log" build_preset target
echo "$top/build/tool/tools/bootimage/bootimage"
