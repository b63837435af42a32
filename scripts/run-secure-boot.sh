#!/usr/bin/env bash
# Boots an EFI file under UEFI Secure Boot: EDK2 on QEMU's virt machine with
# Debian's Secure Boot variable store (AAVMF_VARS.snakeoil.fd: Secure Boot
# on, its test certificate PkKek-1-snakeoil.pem enrolled as PK, KEK and db),
# the file as \EFI\BOOT\BOOTAA64.EFI on a read-only FAT drive. Shows the
# console. The Raspberry Pi devices do not exist on virt, so an accepted
# loader stops with "Unexpected CPU type"; the runner answers its reboot
# prompt and the firmware's reset ends QEMU with status 0. A refused file
# ends in BdsDxe's "Access Denied"; the run stops once the firmware has no
# boot option left.
#
#   scripts/run-secure-boot.sh [options] EFI_FILE
#     --timeout S   seconds before the run is killed (default 60)
#     --log FILE    console log (default build/secure-boot/console.log)
#     --vars FILE   the variable store to start from (default Debian's
#                   snakeoil one; a copy is used, the firmware writes to it)
#     --quiet       console only into the log
# Exit status: QEMU's (0 after the loader's reset), 124 on time-out, 125 when
# the firmware found nothing it would start (or a fault stopped the run).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

timeout=60
log=$top/build/secure-boot/console.log
vars=/usr/share/AAVMF/AAVMF_VARS.snakeoil.fd
code=/usr/share/AAVMF/AAVMF_CODE.snakeoil.fd
runner=()
usage() { sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
while [ $# -gt 0 ]; do
  case $1 in
    --timeout) timeout=$2; shift 2 ;;
    --log) log=$2; shift 2 ;;
    --vars) vars=$2; shift 2 ;;
    --quiet) runner+=(--quiet); shift ;;
    -h|--help) usage ;;
    -*) echo "run-secure-boot: unknown option $1" >&2; usage ;;
    *) break ;;
  esac
done
[ $# -eq 1 ] || usage
efi=$1
for f in "$efi" "$vars" "$code"; do
  [ -f "$f" ] || { echo "run-secure-boot: $f not found (scripts/setup.sh installs the firmware)" >&2; exit 1; }
done
mkdir -p "$(dirname "$log")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/fat/EFI/BOOT"
cp "$efi" "$work/fat/EFI/BOOT/BOOTAA64.EFI"
cp "$vars" "$work/vars.fd"

status=0
python3 "$top/scripts/console_runner.py" --timeout "$timeout" --log "$log" "${runner[@]}" \
  --send "Key press reboots" "k" \
  --stop-on "No bootable option or device was found" --stop-on "Synchronous Exception" -- \
  qemu-system-aarch64 -M virt -cpu cortex-a57 -m 1024 \
  -drive "if=pflash,format=raw,readonly=on,file=$code" \
  -drive "if=pflash,format=raw,file=$work/vars.fd" \
  -drive "format=raw,readonly=on,file=fat:$work/fat" \
  -nographic -nic none -monitor none -no-reboot || status=$?
exit "$status"
