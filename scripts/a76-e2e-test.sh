#!/usr/bin/env bash
# End-to-end boots of the Cortex-A76 board on QEMU's virt machine under
# real UEFI firmware, EDK2 or U-Boot: the loader takes the machine's device
# tree from the firmware, its console from the tree's stdout-path, hands
# the tree on as ".fdt" and resets through PSCI; the test kernel learns the
# board from that tree and judges the hand-off.
#   scripts/a76-e2e-test.sh [--firmware edk2|uboot] [bootstrap.efi [bootimage]]
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
firmware=edk2
if [ "${1:-}" = --firmware ]; then
  firmware=$2
  shift 2
fi
limit=${A76_BOOT_TIMEOUT:-60}  # seconds per run

. "$top/scripts/lib/boot-checks.sh"
boot_test_start "$@"
echo "End-to-end boots of the Cortex-A76 board on virt under $firmware"

# boot NAME MEMORY LOADER_CMDLINE KERNEL_ARGS [run-virt-a76.sh options]:
# the guest programs' image, booted; console in $log, status in $status.
boot() {
  local name=$1 memory=$2 cmdline=$3 kargs=$4
  shift 4
  log="$work/$name.log"
  "$top/scripts/guest-modules.sh" --virt --kernel-args "$kargs" "$guest" >"$work/$name.list"
  if ! "$bootimage" build -t "$efi" -o "$work/$name.efi" -c "$cmdline" -l "$work/$name.list" \
       >/dev/null 2>"$work/$name.build"; then
    reasons+=("bootimage build failed")
    : >"$log"
    status=1
    return
  fi
  "$top/scripts/run-virt-a76.sh" --quiet --firmware "$firmware" --memory "$memory" \
    --timeout "$limit" --log "$log" "$@" "$work/$name.efi" </dev/null 2>"$work/$name.notes"
  status=$?
  rm -f "$work/$name.efi"
}

# What the machine is: its RAM from 1 GiB, its PL011 at 0x9000000 (24 MHz
# clock, SPI 1).
uart_lines=(
  "test kernel: entered at EL2, MMU on, D-cache on, I-cache on, UART 9000000"
  "[ok]   options: UART 9000000, shift 0, 24000000 Hz, 115200 baud, irq 33"
  "[ok]   board: \".fdt\" is the machine's tree (its RAM as the machine has)"
  "[ok]   memory: the device tree reserved (Root, sub-type 0)"
  "root task: running at")
kargs="-serial_esc -nokmon -kmemsize=8192 -utest_opts=guest-checks"
disk=()
[ "$firmware" = edk2 ] && disk=(--disk)

boot gib1 1024 "bootstrap" "$kargs test:board_ram=0x40000000+0x40000000"
expect "  RAM: 0000000040000000 - 000000007fffffff: 1048576kB"
expect_match "\] \{ +[0-9a-f]+\} Root   dtb"
for line in "${uart_lines[@]}"; do expect "$line"; done
expect_match "module  4 kind 0 \[ +[0-9a-f]+, +[0-9a-f]+\) \.fdt"
expect_pass
verdict "1 GiB: tree from the firmware, console from its stdout-path, every kernel check passes"

boot gib4 4096 "bootstrap" "-nokmon test:board_ram=0x40000000+0x100000000" "${disk[@]}"
expect "  RAM: 0000000040000000 - 000000013fffffff: 4194304kB"
[ "$firmware" = edk2 ] && expect_match 'BdsDxe: starting Boot[0-9A-F]+ .*/Pci\(' "EDK2 starting it from the disk"
[ "$firmware" = uboot ] && expect "Booting /efi\boot\bootaa64.efi"
for line in "${uart_lines[@]}"; do expect "$line"; done
expect_pass
verdict "4 GiB${disk:+ from a FAT disk}: the tree's RAM above 4 GiB, every kernel check passes"

boot mem 1024 "bootstrap -mem=512M@0x40000000" \
  "-nokmon test:ram=0x40000000+0x20000000 test:board_ram=0x40000000+0x40000000"
expect "  RAM: 0000000040000000 - 000000005fffffff: 524288kB"
expect_not "  RAM: 0000000040000000 - 000000007fffffff"
expect "RAM descriptor      [ 40000000,  5fffffff]"
expect_pass
verdict "-mem=512M@0x40000000 overrides the tree's RAM"

boot fatal 1024 "bootstrap -modaddr 0xffffffffffffffff" "-nokmon" --answer-prompt
expect "Bogus '-modaddr 0xffffffffffffffff' parameter"
expect $'\e[1mKey press reboots...\e[m'
expect "Rebooting."
expect_not "test kernel"
expect_not "Synchronous"
expect_status 0  # PSCI SYSTEM_RESET ends QEMU (-no-reboot)
verdict "fatal error: message on the tree's console, prompt, key, PSCI reset"

if [ "$firmware" = edk2 ]; then
  boot notree 1024 "bootstrap" "-nokmon" --acpi --answer-prompt
  expect "EFI Q9::Bootstrap"
  expect_not "No RSDP found"
  expect "This platform needs a device tree, please provide one."
  expect "Key press reboots..."
  expect "Rebooting."
  expect_in_order "This platform needs a device tree" "Rebooting."
  expect_not "test kernel"
  expect_not "Synchronous"
  expect_status 0
  verdict "EDK2 with ACPI publishes no tree: the message on the firmware console, prompt, PSCI reset"
fi

summary "a76-$firmware-e2e"
