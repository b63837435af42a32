#!/usr/bin/env bash
# Boots an EFI file under EDK2 on QEMU's virt machine (usage below).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  cat >&2 <<'USAGE'
Boots an EFI file under EDK2 on QEMU's virt machine and shows the console.
The Raspberry Pi devices do not exist on virt, so the loader stops with
"Unexpected CPU type". The run ends as soon as the loader shows its reboot
prompt: the loader's message is the last line, the status 3. With
--answer-prompt the runner answers the prompt instead and the firmware's
reset ends QEMU (-no-reboot) with status 0. A fault ("Synchronous
Exception") ends the run.

With --secure-boot, UEFI Secure Boot is enforced: Debian's Secure Boot
variable store (AAVMF_VARS.snakeoil.fd: its test certificate
PkKek-1-snakeoil.pem enrolled as PK, KEK and db), the file as
\EFI\BOOT\BOOTAA64.EFI on a read-only FAT drive. A refused file ends in
BdsDxe's "Access Denied"; the run stops once the firmware has no boot
option left.

  scripts/run-edk2.sh [options] EFI_FILE
    --secure-boot  Secure Boot enforced (see above)
    --machine M    QEMU's machine with its options (default virt;
                   virt,acpi=off: without ACPI tables)
    --memory MIB   the RAM (default 1024)
    --timeout S    seconds before the run is killed (default 60)
    --log FILE     console log (default build/edk2/console.log)
    --vars FILE    with --secure-boot: the variable store to start from
                   (default Debian's snakeoil one; a copy is used, the
                   firmware writes to it)
    --answer-prompt  type a key at the loader's reboot prompt (its reset
                   then ends the run)
    --quiet        console only into the log
Exit status: QEMU's (0 after the loader's reset), 3 when the loader stopped
at its reboot prompt, 124 on time-out, 125 when the firmware found nothing
it would start or a fault stopped the run.
USAGE
  exit 2
}

. "$top/scripts/lib/options.sh"
log=$top/build/edk2/console.log
. "$top/scripts/lib/console-run.sh"
secure_boot=no
machine=virt
vars=/usr/share/AAVMF/AAVMF_VARS.snakeoil.fd
script_option() {
  case $1 in
    --secure-boot) secure_boot=yes ;;
    --machine) machine=$2; takes=2 ;;
    --vars) vars=$2; takes=2 ;;
    *) console_option "$@" ;;
  esac
}
parse_options "$@"
shift "$option_words"
[ $# -eq 1 ] || usage
efi=$1

qemu=(qemu-system-aarch64 -M "$machine" -cpu cortex-a57 -m "$memory")
if [ $secure_boot = yes ]; then
  code=/usr/share/AAVMF/AAVMF_CODE.snakeoil.fd
  firmware=("$code" "$vars")
else
  firmware=(/usr/share/qemu-efi-aarch64/QEMU_EFI.fd)
fi
for f in "$efi" "${firmware[@]}"; do
  [ -f "$f" ] || { echo "run-edk2: $f not found (scripts/setup.sh installs the firmware)" >&2; exit 1; }
done
mkdir -p "$(dirname "$log")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ $secure_boot = yes ]; then
  mkdir -p "$work/fat/EFI/BOOT"
  cp "$efi" "$work/fat/EFI/BOOT/BOOTAA64.EFI"
  cp "$vars" "$work/vars.fd"
  qemu+=(-drive "if=pflash,format=raw,readonly=on,file=$code"
         -drive "if=pflash,format=raw,file=$work/vars.fd"
         -drive "format=raw,readonly=on,file=fat:$work/fat"
         -nographic -nic none -monitor none -no-reboot)
else
  qemu+=(-bios "${firmware[0]}" -nographic -nic none -serial stdio -monitor none -no-reboot
         -kernel "$efi")
fi

run_console --stop-on "No bootable option or device was found" --stop-on "Synchronous Exception"
