#!/usr/bin/env bash
# Boots an EFI file on QEMU's virt machine with a Cortex-A76 (usage below).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  cat >&2 <<'USAGE'
Boots an EFI file on QEMU's virt machine with a Cortex-A76 CPU, at EL2
(virtualization=on: PSCI through SMC), under EDK2 or U-Boot, and shows the
console. Without ACPI tables (the default) EDK2 publishes the machine's
device tree; U-Boot always hands it on. A semihosting exit (the test
kernel's verdict) ends QEMU. The run ends as soon as the loader shows its reboot prompt: the
loader's message is the last line, the status 3. With --answer-prompt the
runner answers the prompt instead and the loader's PSCI reset ends QEMU
(-no-reboot) with status 0.

  scripts/run-virt-a76.sh [options] EFI_FILE
    --firmware F   edk2 (default) or uboot
    --disk         EDK2: the file on a FAT disk (virtio) instead of -kernel;
                   U-Boot always boots it from a disk with bootefi
    --acpi         EDK2 with ACPI tables: it then publishes no device tree
    --memory MIB   the RAM (default 1024)
    --timeout S    seconds before the run is killed (default 60)
    --log FILE     console log (default build/virt-a76/console.log)
    --answer-prompt  type a key at the loader's reboot prompt
    --quiet        console only into the log
Exit status: QEMU's (0 after the reset or a passing kernel), 3 at the
reboot prompt, 124 on time-out, 125 when a fault stopped the run.
USAGE
  exit 2
}

. "$top/scripts/lib/options.sh"
log=$top/build/virt-a76/console.log
. "$top/scripts/lib/console-run.sh"
firmware=edk2
disk=no
acpi=off
script_option() {
  case $1 in
    --firmware) firmware=$2; takes=2 ;;
    --disk) disk=yes ;;
    --acpi) acpi=on ;;
    *) console_option "$@" ;;
  esac
}
parse_options "$@"
shift "$option_words"
[ $# -eq 1 ] || usage
efi=$1
[ -f "$efi" ] || { echo "run-virt-a76: $efi not found" >&2; exit 1; }
mkdir -p "$(dirname "$log")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

qemu=(qemu-system-aarch64 -M "virt,virtualization=on,acpi=$acpi" -cpu cortex-a76 -m "$memory"
      -nographic -nic none -serial stdio -monitor none -no-reboot
      -semihosting-config enable=on,target=native)
with_disk() {
  "$top/scripts/make-sd-image.sh" --no-env "$efi" "$work/disk.img" >/dev/null
  qemu+=(-drive "if=none,file=$work/disk.img,format=raw,id=hd0" "$@")
}
case $firmware in
  edk2)
    bios=/usr/share/qemu-efi-aarch64/QEMU_EFI.fd
    qemu+=(-bios "$bios")
    if [ $disk = yes ]; then
      with_disk -device virtio-blk-pci,drive=hd0,bootindex=0 -boot menu=on,splash-time=0
    else
      qemu+=(-kernel "$efi")
    fi
    ;;
  uboot)
    bios=$top/deps/arm64/usr/lib/u-boot/qemu_arm64/u-boot.bin
    qemu+=(-bios "$bios")
    with_disk -device virtio-blk-device,drive=hd0
    ;;
  *) echo "run-virt-a76: firmware $firmware? (edk2 or uboot)" >&2; usage ;;
esac
[ -f "$bios" ] || { echo "run-virt-a76: $bios not found (scripts/setup.sh installs it)" >&2; exit 1; }

run_console --stop-on "Synchronous Exception" --stop-on "Synchronous Abort"
