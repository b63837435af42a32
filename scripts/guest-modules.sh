#!/usr/bin/env bash
# Writes a module list for the guest programs (usage below).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  cat >&2 <<'USAGE'
Writes a module list (the bootimage tool's list file syntax) for the guest
programs: the test kernel, the root pager, the relocatable root task and
the data module, plus any further files. Every command line carries the
module's CRC-32 ("crc32=XXXXXXXX", checked by the test kernel), and the
kernel's carries "test:mods=N" and the given kernel arguments.

  scripts/guest-modules.sh [--kernel-args TEXT] [--kernel FILE] [--module FILE]... [--virt] [GUEST_DIR] >FILE
    --kernel-args TEXT  the kernel's options, for example
                        "-nokmon -kmemsize=8192 -utest_opts=abc test:maxmem=256"
    --kernel FILE       this kernel ELF file instead of the test kernel
    --module FILE       one more module of kind "module"
    --virt              the test kernel and root pager linked for QEMU's
                        virt machine (its RAM starts at 1 GiB), and one
                        module more in the count: the device tree that
                        the Cortex-A76 board adds as ".fdt"
GUEST_DIR defaults to build/guest (see scripts/build-guests.sh).
USAGE
  exit 2
}

kernel_args="-serial_esc -nokmon -kmemsize=8192 -utest_opts=guest-checks"
kernel=
extra=()
virt=
while [ $# -gt 0 ]; do
  case $1 in
    --kernel-args) kernel_args=$2; shift 2 ;;
    --kernel) kernel=$(realpath "$2"); shift 2 ;;
    --module) extra+=("$(realpath "$2")"); shift 2 ;;
    --virt) virt=_virt; shift ;;
    -h|--help) usage ;;
    -*) echo "guest-modules: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
dir=$(realpath "${1:-$top/build/guest}")
kernel=${kernel:-$dir/test_kernel$virt.elf}
zorbin=$dir/zorbin$virt.elf

crc() { python3 "$top/scripts/crc32.py" "$1"; }

count=$((4 + ${#extra[@]}))
[ -z "$virt" ] || count=$((count + 1))
echo "# kind    file    attributes    -- arguments (the command line is the file name and these)"
echo "kernel    $kernel -- $kernel_args test:mods=$count crc32=$(crc "$kernel")"
echo "zorbin    $zorbin -- crc32=$(crc "$zorbin")"
echo "roottask  $dir/roottask.elf reloc=y -- crc32=$(crc "$dir/roottask.elf")"
echo "module    $dir/data.bin -- crc32=$(crc "$dir/data.bin")"
for f in "${extra[@]}"; do
  echo "module    $f -- crc32=$(crc "$f")"
done
