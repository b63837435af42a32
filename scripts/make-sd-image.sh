#!/usr/bin/env bash
# Makes an SD card image for the emulated Raspberry Pi 3 and 4 (usage below).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

env_text=$top/scripts/uboot-env/rpi_3.txt
raw_env=
extra=()
usage() {
  cat >&2 <<'USAGE'
Makes an SD card image for the emulated Raspberry Pi 3 and 4: an MBR with
one bootable FAT32 partition (type 0x0c, from sector 2048), the given EFI
application as /EFI/BOOT/BOOTAA64.EFI and a uboot.env for a fast start.
The image is 64 MiB, or the next larger power of two when the files need
more room. No loop mounts: mkfs.fat --offset and mtools.

  scripts/make-sd-image.sh [options] EFI_FILE IMAGE
    --env TEXT    key=value file for uboot.env (default scripts/uboot-env/rpi_3.txt)
    --no-env      no uboot.env (U-Boot then uses its built-in environment)
    --raw-env F   put F as uboot.env unchanged (for tests of a broken one)
    --add F[:P]   also copy file F to path P on the card (default: /<name>)
USAGE
  exit 2
}
script_option() {
  case $1 in
    --env) env_text=$2; takes=2 ;;
    --no-env) env_text= ;;
    --raw-env) raw_env=$2; env_text=; takes=2 ;;
    --add) extra+=("$2"); takes=2 ;;
    *) return 1 ;;
  esac
}
. "$top/scripts/lib/options.sh"
parse_options "$@"
shift "$option_words"
[ $# -eq 2 ] || usage
efi=$1
image=$2
[ -f "$efi" ] || { echo "make-sd-image: no file $efi" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -n "$env_text" ]; then
  python3 "$top/scripts/make-uboot-env.py" "$env_text" "$work/uboot.env"
elif [ -n "$raw_env" ]; then
  cp "$raw_env" "$work/uboot.env"
fi

# Room: the files plus a quarter for the file system and slack.
need=$(stat -c %s "$efi")
[ -f "$work/uboot.env" ] && need=$((need + $(stat -c %s "$work/uboot.env")))
for spec in "${extra[@]}"; do need=$((need + $(stat -c %s "${spec%%:*}"))); done
mib=$((1024 * 1024))
size=$((64 * mib))
while [ $(( (size - mib) * 3 / 4 )) -lt "$need" ]; do size=$((size * 2)); done

rm -f "$image"
truncate -s "$size" "$image"
sectors=$(( (size - mib) / 512 ))
mkfs.fat -F 32 --offset 2048 -n BOOT "$image" $((sectors / 2)) >/dev/null
python3 "$top/scripts/write-mbr.py" "$image" 2048 "$sectors"

export MTOOLS_SKIP_CHECK=1
fat="$image@@1M"
mmd -i "$fat" ::/EFI ::/EFI/BOOT
mcopy -i "$fat" "$efi" ::/EFI/BOOT/BOOTAA64.EFI
[ -f "$work/uboot.env" ] && mcopy -i "$fat" "$work/uboot.env" ::/uboot.env
for spec in "${extra[@]}"; do
  src=${spec%%:*}
  dest=${spec#*:}
  [ "$dest" = "$spec" ] && dest=/$(basename "$src")
  mcopy -i "$fat" "$src" "::$dest"
done
echo "make-sd-image: $image ($((size / mib)) MiB)"
