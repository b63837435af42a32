#!/usr/bin/env bash
# The demo: builds the loader, the image tool and the guest programs, makes a
# boot image from a module list (default: the guests with their checks),
# puts it on an SD card image and boots it on the emulated Raspberry Pi 3
# or 4 with U-Boot. Shows the whole console and ends with the kernel's status.
#
#   scripts/demo.sh [options] [LIST_FILE]
#     --cmdline TEXT   the loader's command line (default "bootstrap -modaddr 0x01100000")
#     --machine M      raspi3b (default), raspi3ap or raspi4b
#     --timeout S      seconds before the run is killed (default 120)
# LIST_FILE is a bootimage list file ("KIND FILE [KEY=VALUE ...] [-- ARGUMENTS]"
# per line) for your own kernel and modules. Output goes to build/demo/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

cmdline="bootstrap -modaddr 0x01100000"
machine=raspi3b
timeout=120
while [ $# -gt 0 ]; do
  case $1 in
    --cmdline) cmdline=$2; shift 2 ;;
    --machine) machine=$2; shift 2 ;;
    --timeout) timeout=$2; shift 2 ;;
    -h|--help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
    -*) echo "demo: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
list=${1:-}
out=$top/build/demo
mkdir -p "$out"

"$top/scripts/setup.sh"
jobs=$(nproc)
cmake -S "$top" -B "$top/build/host" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$top/build/host" -j "$jobs" --target bootimage >/dev/null
cmake -S "$top" -B "$top/build/target" -G Ninja -DBOOT_TARGET=ON \
      -DCMAKE_TOOLCHAIN_FILE="$top/cmake/aarch64-efi-toolchain.cmake" >/dev/null
cmake --build "$top/build/target" -j "$jobs" >/dev/null
if [ -z "$list" ]; then
  "$top/scripts/build-guests.sh" "$top/build/guest" >/dev/null
  list=$out/modules.list
  "$top/scripts/guest-modules.sh" "$top/build/guest" >"$list"
fi

"$top/build/host/tools/bootimage/bootimage" build -t "$top/build/target/bootstrap.efi" \
  -o "$out/bootstrap.efi" -c "$cmdline" -l "$list"
"$top/scripts/make-sd-image.sh" "$out/bootstrap.efi" "$out/sd.img"
exec "$top/scripts/run-rpi.sh" --machine "$machine" --timeout "$timeout" \
  --log "$out/console.log" --pl011-log "$out/pl011.log" "$out/sd.img"
