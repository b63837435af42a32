#!/usr/bin/env bash
# Boots the emulated Raspberry Pi 3 or 4 with U-Boot (usage below).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

machine=raspi3b
qemu_version=
timeout=60
out=$top/build/rpi
log=
pl011_log=
uboot=
kernel=
extra=()
runner=(--stop-on "Synchronous Abort" --stop-on "EFI LOAD FAILED"
        --fatal-prompt "Key press reboots")
predict=yes
usage() {
  cat >&2 <<'USAGE'
Boots the emulated Raspberry Pi 3 (QEMU raspi3b or raspi3ap) or Pi 4
(raspi4b) with U-Boot as the UEFI firmware from an SD card image, or an
ELF file directly, and shows the console (the mini UART; U-Boot's console,
EFI ConOut and the loader's serial console). The PL011 output goes to a
file. Bounded in time; ends early on "Synchronous Abort" and
"EFI LOAD FAILED", and as soon as the loader shows its reboot prompt
("Key press reboots...", unless a --send answers it): then the loader's
message is the last line and the status 3.

  scripts/run-rpi.sh [options] SD_IMAGE|EFI_FILE
  scripts/run-rpi.sh [options] --kernel ELF
    --machine M       raspi3b (default), raspi3ap or raspi4b
    --qemu V          7.2 (the system's) or 10 (unpacked from bookworm-
                      backports); default 7.2, and 10 for raspi4b
    --timeout S       seconds before the run is killed (default 60)
    --log FILE        console log (default build/rpi/console.log)
    --pl011-log FILE  PL011 log (default build/rpi/pl011.log)
    --send TEXT KEYS  type KEYS (escapes such as \r) once TEXT has appeared;
                      repeatable, in order
    --stop-on TEXT    also end the run when TEXT appears
    --mark TEXT       report the time until TEXT first appeared
    --uboot FILE      U-Boot image (default deps/arm64/usr/lib/u-boot/rpi_3/u-boot.bin,
                      rpi_4/u-boot.bin for raspi4b)
    --quiet           console only into the log
    --qemu-arg ARG    one more QEMU argument (repeatable)
    --no-predict      start the board even when bootimage boot says the
                      loader would stop there
An EFI file is first booted by `bootimage boot` on the simulated board
(exit 1 at once when the loader would stop), then put on a fresh SD image
(build/rpi/sd.img).
Exit status: QEMU's (with a semihosting exit: the guest's code), 3 when
the loader stopped at its reboot prompt, 124 on time-out, 125 when a stop
text appeared.
USAGE
  exit 2
}
script_option() {
  case $1 in
    --machine) machine=$2; takes=2 ;;
    --qemu) qemu_version=$2; takes=2 ;;
    --timeout) timeout=$2; takes=2 ;;
    --log) log=$2; takes=2 ;;
    --pl011-log) pl011_log=$2; takes=2 ;;
    --send) runner+=(--send "$2" "$3"); takes=3 ;;
    --stop-on) runner+=(--stop-on "$2"); takes=2 ;;
    --mark) runner+=(--mark "$2"); takes=2 ;;
    --uboot) uboot=$2; takes=2 ;;
    --kernel) kernel=$2; takes=2 ;;
    --quiet) runner+=(--quiet) ;;
    --qemu-arg) extra+=("$2"); takes=2 ;;
    --no-predict) predict=no ;;
    *) return 1 ;;
  esac
}
. "$top/scripts/lib/options.sh"
parse_options "$@"
shift "$option_words"
# Per machine: U-Boot's build, the QEMU that has the board, and for the Pi 4
# the board's device tree (without one its U-Boot prints nothing and loops).
dtb=
case $machine in
  raspi3b|raspi3ap) uboot_build=rpi_3; qemu_version=${qemu_version:-7.2} ;;
  raspi4b) uboot_build=rpi_4; qemu_version=${qemu_version:-10}
           dtb=$top/deps/arm64/dtb/bcm2711-rpi-4-b.dtb ;;
  *) echo "run-rpi: machine $machine?" >&2; exit 2 ;;
esac
uboot=${uboot:-$top/deps/arm64/usr/lib/u-boot/$uboot_build/u-boot.bin}
case $qemu_version in
  7.2) qemu_bin=qemu-system-aarch64 ;;
  10) qemu_bin=$top/deps/qemu10/usr/bin/qemu-system-aarch64
      [ -x "$qemu_bin" ] || { echo "run-rpi: no QEMU 10 at $qemu_bin (run scripts/setup.sh)" >&2; exit 1; } ;;
  *) echo "run-rpi: QEMU $qemu_version? (7.2 or 10)" >&2; exit 2 ;;
esac
mkdir -p "$out"
log=${log:-$out/console.log}

# An EFI file is booted on the simulated board first (bootimage boot, from
# $BOOTIMAGE or the tool build): when the loader would stop there, say so
# at once and do not start the board, unless --no-predict.
predict() {
  local tool=${BOOTIMAGE:-$top/build/tool/tools/bootimage/bootimage}
  [ "$predict" = yes ] || return 0
  if [ ! -x "$tool" ]; then
    echo "run-rpi: no bootimage at $tool to predict the boot (scripts/build-tool.sh)" >&2
    return 0
  fi
  local predicted
  if ! predicted=$("$tool" boot --board "$machine" "$1" 2>&1); then
    printf '%s\n' "$predicted" | grep -a "^verdict " >&2 || printf '%s\n' "$predicted" >&2
    echo "run-rpi: the loader would stop on $machine (bootimage boot $1); not starting the board (--no-predict starts it)" >&2
    exit 1
  fi
}
pl011_log=${pl011_log:-$out/pl011.log}

qemu=("$qemu_bin" -M "$machine" -nographic -monitor none
      -serial "file:$pl011_log" -serial stdio -no-reboot
      -semihosting-config enable=on,target=native)
# Unpacked, QEMU 10 would load the system's 7.2 audio modules and abort.
[ "$qemu_version" = 7.2 ] || qemu+=(-audio none)
if [ -n "$kernel" ]; then
  [ $# -eq 0 ] || usage
  qemu+=(-kernel "$kernel")
else
  [ $# -eq 1 ] || usage
  image=$1
  if [[ $image == *.efi || $image == *.EFI ]]; then
    predict "$image"
    "$top/scripts/make-sd-image.sh" "$image" "$out/sd.img" >/dev/null
    image=$out/sd.img
  fi
  [ -f "$uboot" ] || { echo "run-rpi: no U-Boot at $uboot (run scripts/setup.sh)" >&2; exit 1; }
  if [ -n "$dtb" ]; then
    [ -f "$dtb" ] || { echo "run-rpi: no device tree at $dtb (run scripts/setup.sh)" >&2; exit 1; }
    qemu+=(-dtb "$dtb")
  fi
  qemu+=(-kernel "$uboot" -drive "file=$image,if=sd,format=raw")
fi

exec python3 "$top/scripts/console_runner.py" --timeout "$timeout" --log "$log" \
     "${runner[@]}" -- "${qemu[@]}" "${extra[@]}"
