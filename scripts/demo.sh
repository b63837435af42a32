#!/usr/bin/env bash
# The demo: builds everything and boots a boot image (usage below).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  cat >&2 <<'USAGE'
The demo: builds the loader, the image tool and the guest programs, makes a
boot image from a module list (default: the guests with their checks),
puts it on an SD card image and boots it on the emulated Raspberry Pi 3
or 4 with U-Boot. Shows the whole console and ends with the kernel's status.

  scripts/demo.sh [options] [LIST_FILE]
    --cmdline TEXT   the loader's command line (default "bootstrap -modaddr 0x01100000")
    --machine M      raspi3b (default), raspi3ap or raspi4b; virt-a76: the
                     Cortex-A76 board on QEMU's virt machine under EDK2
                     (virt-a76-uboot: under U-Boot), with the guest
                     programs linked for its RAM
    --timeout S      seconds before the run is killed (default 120)
    --compress ALGO  store the modules compressed (zstd or lz4, optionally
                     with :LEVEL; see bootimage --help); the loader unpacks them
    --secure-boot    sign the image with Debian's snakeoil test key and boot
                     it under UEFI Secure Boot (EDK2 on QEMU's virt machine,
                     which stops the loader at its CPU check): the firmware
                     starts it, then refuses a copy with one byte of the
                     kernel module changed
LIST_FILE is a bootimage list file ("KIND FILE [KEY=VALUE ...] [-- ARGUMENTS]"
per line) for your own kernel and modules. Output goes to build/demo/.
USAGE
  exit 2
}

cmdline="bootstrap -modaddr 0x01100000"
machine=raspi3b
timeout=120
secure_boot=no
compress=()
refuse() { echo "demo: $*" >&2; exit 2; }
while [ $# -gt 0 ]; do
  case $1 in
    --cmdline|--machine|--timeout|--compress) [ $# -ge 2 ] || refuse "$1 needs a value" ;;
  esac
  case $1 in
    --cmdline) cmdline=$2; shift 2 ;;
    --machine) machine=$2; shift 2 ;;
    --timeout) timeout=$2; shift 2 ;;
    --secure-boot) secure_boot=yes; shift ;;
    --compress) compress=(--compress "$2"); shift 2 ;;
    -h|--help) usage ;;
    -*) echo "demo: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
# Everything checked before anything is built.
case $machine in
  raspi3b|raspi3ap|raspi4b|virt-a76|virt-a76-uboot) ;;
  *) refuse "machine '$machine'? (raspi3b, raspi3ap, raspi4b, virt-a76 or virt-a76-uboot)" ;;
esac
[[ $timeout =~ ^[0-9]+([.][0-9]+)?$ ]] && [[ ! $timeout =~ ^0+([.]0*)?$ ]] ||
  refuse "--timeout '$timeout': not a number of seconds above 0"
if [ ${#compress[@]} -gt 0 ] && [[ ! ${compress[1]} =~ ^(zstd|lz4|none)(:[0-9]+)?$ ]]; then
  refuse "--compress '${compress[1]}'? (zstd, lz4 or none, optionally :LEVEL)"
fi
[ $# -le 1 ] || refuse "one LIST_FILE at most (scripts/demo.sh --help)"
list=${1:-}
if [ -n "$list" ]; then
  [ -f "$list" ] && [ -r "$list" ] || refuse "cannot read the list file '$list'"
fi
out=$top/build/demo
mkdir -p "$out"

"$top/scripts/setup.sh"
# The tool as users run it (optimised, no sanitizers) and the loader.
bootimage=$("$top/scripts/build-tool.sh")
if [ -z "$list" ]; then
  "$top/scripts/build-guests.sh" "$top/build/guest" >/dev/null
  list=$out/modules.list
  virt=()
  case $machine in virt-a76*) virt=(--virt) ;; esac
  "$top/scripts/guest-modules.sh" "${virt[@]}" "$top/build/guest" >"$list"
fi

"$bootimage" build -t "$top/build/target/bootstrap.efi" -o "$out/bootstrap.efi" -c "$cmdline" \
  -l "$list" "${compress[@]}"
if [ $secure_boot = yes ]; then
  . "$top/scripts/lib/secure-boot.sh"
  signed=$out/bootstrap-signed.efi tampered=$out/bootstrap-tampered.efi
  sign_with_snakeoil "$bootimage" "$out/bootstrap.efi" "$signed"
  "$bootimage" verify "$signed" --cert "$snakeoil_cert"
  # The kernel module's bytes as stored (compressed or not), to find one.
  "$bootimage" extract "$signed" 0 --raw -o "$out/kernel-module.bin" >/dev/null
  flip_module_byte "$signed" "$out/kernel-module.bin" "$tampered"
  "$bootimage" verify "$tampered" --cert "$snakeoil_cert" || true
  echo "== $signed under UEFI Secure Boot =="
  s1=0
  "$top/scripts/run-edk2.sh" --secure-boot --timeout "$timeout" --answer-prompt \
    --log "$out/secure-boot-signed.log" "$signed" || s1=$?
  echo
  echo "== $tampered (one byte of the kernel module changed) under UEFI Secure Boot =="
  s2=0
  "$top/scripts/run-edk2.sh" --secure-boot --timeout "$timeout" --answer-prompt \
    --log "$out/secure-boot-tampered.log" "$tampered" || s2=$?
  echo
  result=0
  if [ $s1 -eq 0 ] && grep -aq "EFI Q9::Bootstrap" "$out/secure-boot-signed.log"; then
    echo "signed image: accepted by the firmware (the loader started)"
  else
    echo "signed image: NOT started (status $s1; see $out/secure-boot-signed.log)"; result=1
  fi
  if grep -aq "Access Denied" "$out/secure-boot-tampered.log" &&
     ! grep -aq "EFI Q9::Bootstrap" "$out/secure-boot-tampered.log"; then
    echo "tampered image: refused by the firmware (Access Denied)"
  else
    echo "tampered image: NOT refused (see $out/secure-boot-tampered.log)"; result=1
  fi
  exit $result
fi
case $machine in
  virt-a76|virt-a76-uboot)
    firmware=edk2
    [ "$machine" = virt-a76 ] || firmware=uboot
    exec "$top/scripts/run-virt-a76.sh" --firmware "$firmware" --timeout "$timeout" \
      --log "$out/console.log" "$out/bootstrap.efi"
    ;;
esac
# The loader's own code on the simulated board first: a stop shows now,
# not after the card is written and the board has timed out.
if ! "$bootimage" boot --board "$machine" "$out/bootstrap.efi" >"$out/predicted.txt"; then
  cat "$out/predicted.txt"
  echo "demo: the loader would stop on $machine (bootimage boot, above); not booting" >&2
  exit 1
fi
grep "^verdict " "$out/predicted.txt"
"$top/scripts/make-sd-image.sh" "$out/bootstrap.efi" "$out/sd.img"
exec "$top/scripts/run-rpi.sh" --machine "$machine" --timeout "$timeout" \
  --log "$out/console.log" --pl011-log "$out/pl011.log" "$out/sd.img"
