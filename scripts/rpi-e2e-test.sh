#!/usr/bin/env bash
# End-to-end boots on the emulated Raspberry Pi 3 or 4: the loader with
# boot images of the guest programs, started by U-Boot from an SD card
# image. The test kernel judges the hand-off and ends the run with its
# status; each run is also judged by what the loader printed. On the Pi 3
# also the plain loader as U-Boot finds it on the card.
#   scripts/rpi-e2e-test.sh [--machine raspi3b|raspi4b] [bootstrap.efi [bootimage [blocks_before_header_image]]]
# (the last: the host build's writer of images with the module attribute
# blocks below the header, as another writer of the format may put them)
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
machine=raspi3b
if [ "${1:-}" = --machine ]; then
  machine=$2
  shift 2
fi
limit=${RPI3_BOOT_TIMEOUT:-40}  # seconds per run

. "$top/scripts/lib/boot-checks.sh"
boot_test_start "$@"
blocks_writer=${3:-$(dirname "$bootimage")/../../blocks_before_header_image}
require_built "$blocks_writer"

# What the board must show: the loader's board and RAM lines, then what the
# test kernel reports of it (the UART it was told of, the revision and RAM
# the mailbox answers, the RAM descriptors it got).
case $machine in
  raspi3b)
    board_lines=(
      "Raspberry Pi Model 3B, Rev 1.2, 1024MB, SoC BCM2837 [a02082]"
      "  RAM: 0000000000000000 - 000000003bffffff: 983040kB"
      "  Total RAM: 960MB"
      "test kernel: entered at EL2, MMU on, D-cache on, I-cache on, UART 3f215040"
      "[ok]   options: UART 3f215040, shift 2, 31250000 Hz, 115200 baud, irq 29"
      "board revision a02082 (1024 MB), ARM RAM 0 + 3c000000"
      "RAM descriptor      [        0,  3bffffff]")
    board_ram="-mem=960M@0"
    no_ram="-mem=512M@0x60000000"
    no_ram_range="60000000 - 7fffffff"
    ;;
  raspi4b)
    board_lines=(
      "Raspberry Pi Model 4B, Rev 1.5, 2048MB, SoC BCM2711 [b03115]"
      "  RAM: 0000000000000000 - 000000003bffffff: 983040kB"
      "  RAM: 0000000040200000 - 000000007fffffff: 1046528kB"
      "  Total RAM: 1982MB"
      "test kernel: entered at EL2, MMU on, D-cache on, I-cache on, UART fe215040"
      "[ok]   options: UART fe215040, shift 2, 62500000 Hz, 115200 baud, irq 125"
      "board revision b03115 (2048 MB), ARM RAM 0 + 3c000000"
      "RAM descriptor      [        0,  3bffffff]"
      "RAM descriptor      [ 40200000,  7fffffff]")
    # U-Boot's memory map on the emulated Pi 4 shows only the first GiB (its
    # device tree's memory node): "-mem=" above it is refused there.
    board_ram="-mem=960M@0"
    no_ram="-mem=512M@0x80000000"
    no_ram_range="80000000 - 9fffffff"
    ;;
  *) echo "$script_name: machine $machine? (raspi3b or raspi4b)" >&2; exit 2 ;;
esac
echo "End-to-end boots on $machine"

# run_card NAME EFI_FILE [run-rpi.sh options]: boots EFI_FILE from a fresh
# SD card image; console in $log, status in $status, the runner's notes
# (marks) in $notes.
run_card() {
  local name=$1 efi_file=$2
  shift 2
  log="$work/$name.log"
  notes="$work/$name.notes"
  "$top/scripts/make-sd-image.sh" "$efi_file" "$work/$name.img" >/dev/null
  "$top/scripts/run-rpi.sh" --quiet --machine "$machine" --timeout "$limit" --log "$log" \
    --pl011-log "$work/pl011.log" "$@" "$work/$name.img" </dev/null 2>"$notes"
  status=$?
  rm -f "$work/$name.img"
}

# boot NAME LOADER_CMDLINE KERNEL_ARGS [run-rpi.sh options] [-- extra modules]
# builds the image (with $kernel_elf in place of the test kernel when set)
# and runs it as run_card does.
kernel_elf=
build_options=()  # more options of bootimage build
list_edit=        # a sed script for the list file
boot() {
  local name=$1 cmdline=$2 kargs=$3
  shift 3
  local run_args=() modules=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do run_args+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  for m in "$@"; do modules+=(--module "$m"); done
  [ -n "$kernel_elf" ] && modules+=(--kernel "$kernel_elf")
  "$top/scripts/guest-modules.sh" --kernel-args "$kargs" "${modules[@]}" "$guest" >"$work/$name.list"
  [ -n "$list_edit" ] && sed -i "$list_edit" "$work/$name.list"
  if ! "$bootimage" build -t "$efi" -o "$work/$name.efi" -c "$cmdline" -l "$work/$name.list" \
       "${build_options[@]}" >/dev/null 2>"$work/$name.build"; then
    reasons+=("bootimage build failed")
    log="$work/$name.log"
    : >"$log"
    return
  fi
  run_card "$name" "$work/$name.efi" "${run_args[@]}"
  compare_with_simulation "$work/$name.efi" "${run_args[@]}"
  rm -f "$work/$name.efi"
}

# compare_with_simulation EFI_FILE [run-rpi.sh options]: `bootimage boot` on
# the same board must print the loader's part of the console in $log and
# give the board's verdict (the kernel ran or not).
simulated=0
compare_with_simulation() {
  local efi_file=$1 board=$machine
  shift
  while [ $# -gt 0 ]; do
    [ "$1" = --machine ] && board=$2
    shift
  done
  local started=0
  grep -aq "test kernel: entered" "$log" && started=1
  "$bootimage" boot --board "$board" "$efi_file" >"$log.sim" 2>&1
  local diff
  if ! diff=$(python3 "$top/scripts/compare-boot-console.py" "$log" "$log.sim" "$started"); then
    reasons+=("bootimage boot --board $board differs from the board: ${diff//$'\n'/; }")
  fi
  simulated=$((simulated + 1))
}

# boot_to_prompt NAME KERNEL_ELF: boots the image with KERNEL_ELF in place
# of the test kernel, answering the loader's reboot prompt.
boot_to_prompt() {
  kernel_elf=$2
  boot "$1" "$default" "-nokmon" --send "Key press reboots..." "x"
  kernel_elf=
}


default="bootstrap -modaddr 0x01100000"

boot demo "$default" "-serial_esc -nokmon -kmemsize=8192 -utest_opts=guest-checks"
for line in "${board_lines[@]}"; do expect "$line"; done
expect "  Loading roottask.elf (offset +0x"
expect "  Starting kernel test_kernel.elf at 00200000"
expect "root task: running at"
expect_pass
verdict "demo boot: every kernel check passes"

boot noserial "$default -noserial" "-nokmon test:noserial"
expect "EFI Q9::Bootstrap"
expect_not "Q9 Bootstrapper"
expect_not "Starting kernel"
expect_pass
verdict "-noserial: the loader is silent, the kernel gets flag 0x4"

boot wait "$default -wait" "-nokmon" --send "waiting for key input to continue..." " "
expect "Q9 Bootstrapper is waiting for key input to continue..."
expect "    ...going on."
expect_pass
verdict "-wait: a key lets the loader go on"

# The bound keeps the firmware's memory out of RAM, which the preset must
# not touch and the kernel is not told of: U-Boot's copy of the device tree
# lies just below 127 MiB, the loader, its stack and U-Boot near 1 GiB.
boot preset "$default -maxmem=126 -presetmem=0xab" "-nokmon test:maxmem=126 test:preset=0xab"
expect "  Total RAM: 126MB"
expect "Presetting memory"
expect "[ok]   memory: every free byte of RAM preset"
expect_pass
verdict "-maxmem=126 -presetmem=0xab: bound RAM, free gaps filled"

boot fatal "bootstrap -modaddr 0xffffffffffffffff" "-nokmon" --send "Key press reboots..." "x"
expect "Bogus '-modaddr 0xffffffffffffffff' parameter"
expect $'\e[1mKey press reboots...\e[m'
expect "Rebooting."
expect_not "test kernel"
expect_status 0  # the watchdog reset ends QEMU (-no-reboot)
verdict "fatal error: message, prompt, key, watchdog reset"

# Nobody to press the key: the run ends at the prompt, not at its time-out.
boot fatal-stop "bootstrap -modaddr 0xffffffffffffffff" "-nokmon"
expect "Bogus '-modaddr 0xffffffffffffffff' parameter"
expect_fatal_stop "$notes" "Bogus '-modaddr 0xffffffffffffffff' parameter"
verdict "fatal error without a key: the run stops at the prompt with the message last"

head -c $((32 * 1024 * 1024)) /dev/urandom >"$work/large.bin"
# U-Boot reads the card at 1 to 3 MiB/s: more time for this one.
boot large "$default" "-nokmon" --timeout $((limit * 2)) --mark "Booting /efi" \
  --mark "test kernel: entered" -- "$work/large.bin"
expect "large.bin"
expect_pass
start=$(runner_mark "Booting /efi" "$notes")
entered=$(runner_mark "test kernel: entered" "$notes")
[ -n "$start" ] && [ -n "$entered" ] || reasons+=("no timing marks")
took=$(awk -v a="${start:-0}" -v b="${entered:-0}" 'BEGIN { printf "%.2f", b - a }')
verdict "32 MiB module: boots" "; U-Boot starting the loader to the kernel's first line: ${took}s"

# The demo stored compressed: the kernel, root pager and root task with
# zstd (unpacked before their headers are read), a text module with lz4;
# the random data module does not get smaller and stays as it is. The
# kernel checks every module's crc32= against the unpacked bytes.
cat "$top"/tests/guest/kernel/*.cc >"$work/text.txt"
build_options=(--compress zstd)
list_edit="s|^\(module  *$work/text.txt\) --|\1 compress=lz4 --|"
boot compressed "$default" "-serial_esc -nokmon -kmemsize=8192 -utest_opts=guest-checks" \
  -- "$work/text.txt"
build_options=()
list_edit=
for i in 00 01 02; do
  expect_match "  unpacking module $i \\{ [0-9a-f]+-[0-9a-f]+ \\} -> \\{ [0-9a-f]+-[0-9a-f]+ \\} \\[[0-9]+\\] zstd"
done
expect_match "  moving module 03 .* \\[150001\\]"
expect_match "  unpacking module 04 .* lz4"
expect "[ok]   module 4 text.txt: bytes match its crc32="
expect_pass
verdict "the demo compressed: programs and text unpacked, every kernel check passes"

# A one-byte module is reserved at its final place: with "-presetmem=" over
# free RAM its byte arrives as the image has it (the kernel checks its CRC)
# and the kernel finds it reserved.
printf 'x' >"$work/one.bin"
boot onebyte "$default -maxmem=126 -presetmem=0x3c" "-nokmon test:maxmem=126 test:preset=0x3c" \
  -- "$work/one.bin"
expect "one.bin"
expect "[ok]   memory: modules reserved (Root, sub-type 7)"
expect_pass
verdict "one-byte module: reserved, intact under -presetmem="

if [ "$machine" = raspi3b ]; then
  boot raspi3ap "$default" "-nokmon" --machine raspi3ap
  expect "Raspberry Pi Model 3A+, Rev 1.0, 512MB, SoC BCM2837 [9020e0]"
  expect "  RAM: 0000000000000000 - 000000001bffffff: 458752kB"
  expect_pass
  verdict "raspi3ap: 448 MiB, another revision"
fi

# The RAM above the first range: the modules moved there, the kernel checks
# every byte of them.
if [ "$machine" = raspi4b ]; then
  head -c $((4 * 1024 * 1024)) /dev/urandom >"$work/high.bin"
  boot high "bootstrap -modaddr 0x60000000" "-nokmon test:modaddr=0x60000000" -- "$work/high.bin"
  expect "  Moving up to 5 modules behind 60000000"
  expect "-> { 60000000-"
  expect_match "module  4 kind 0 \[ 6[0-9a-f]{7}, +6[0-9a-f]{7}\) high\.bin"
  expect "[ok]   module 4 high.bin: bytes match its crc32="
  expect_pass
  verdict "-modaddr 0x60000000: the modules in the RAM above 0x40200000, every byte checked"
fi

# Memory that U-Boot and the loader's stack still use is reserved before
# anything is placed. The modules asked onto the stack U-Boot runs the
# loader on go to the next free RAM above it, on the Pi 3 there is none:
# a message and the prompt. A kernel whose zero fill covers the top of the
# first RAM range (U-Boot's stack, code and page tables) is refused.
if [ "$machine" = raspi3b ]; then
  boot fw-modaddr "bootstrap -modaddr 0x3bb40000" "-nokmon" --send "Key press reboots..." "x"
  expect "fatal: could not find free RAM region for modules"
  expect_match "\] \{ +[0-9a-f]+\} Boot   stack"
  expect "Rebooting."
  expect_not "moving module"
  expect_not "test kernel"
  expect_status 0
  verdict "-modaddr into U-Boot's memory: no free RAM above, prompt, reset"
else
  boot fw-modaddr "bootstrap -modaddr 0x3bb40000" "-nokmon test:modaddr=0x3bb40000"
  expect "  Moving up to 4 modules behind 3bb40000"
  expect "-> { 40200000-"
  expect_pass
  verdict "-modaddr into U-Boot's memory: the modules go to the RAM above it"
fi

python3 "$top/tests/guest/add_segment.py" "$guest/test_kernel.elf" "$work/top_kernel.elf" \
  0x3bf00000 0x100000
boot_to_prompt fw-segment "$work/top_kernel.elf"
expect_match "New region for list regions:.*\[ 3bf00000,  3bffffff\] \{   100000\} Kern   top_kernel.elf"
expect_match "overlaps with: .*\] \{ +[0-9a-f]+\} Boot   stack"
expect "region overlap"
expect "Rebooting."
expect_not "Loading top_kernel.elf"
expect_status 0
verdict "kernel segment over the stack and U-Boot at the top of RAM: overlap report, prompt, reset"

# Attribute blocks below the module information header, where nothing
# reserves them: the loader reads them before anything is moved or loaded
# over them, and applies them. A root task for node 1 (a copy of the root
# pager) comes before the real one; were its "nodes" not read, the loader
# would take it for node 0 and stop on its overlap with the root pager.
spare_crc=$(python3 "$top/scripts/crc32.py" "$guest/zorbin.elf")
"$top/scripts/guest-modules.sh" --kernel-args "-nokmon test:roottask=3" "$guest" |
  awk -v spare="roottask  $guest/zorbin.elf nodes=1 -- crc32=$spare_crc" \
      '/^roottask / { print spare } { print }' |
  sed 's/ test:mods=4 / test:mods=5 /' >"$work/blocks.list"
if "$blocks_writer" "$efi" "$work/blocks.efi" "$default" "$work/blocks.list" &&
   "$bootimage" verify "$work/blocks.efi" >"$work/blocks.verify" 2>&1; then
  run_card blocks "$work/blocks.efi"
  compare_with_simulation "$work/blocks.efi"
  rm -f "$work/blocks.efi"
else
  reasons+=("image with the blocks before the header not written or not verified: $(cat "$work/blocks.verify" 2>/dev/null)")
  log="$work/blocks.log"
  : >"$log"
fi
expect "  Scanning zorbin.elf"
expect "  Scanning roottask.elf"
expect "  Loading roottask.elf (offset +0x"
expect_not "Boot image corrupt"
expect_not "region overlap"
expect_pass
verdict "attribute blocks before the header: read and applied (nodes=1 skips a spare root task)"

# "-mem=" giving the board's first RAM range: the mailbox is not asked, the
# secondary CPUs' page is still reserved, the kernel finds it so.
boot mem-board "bootstrap $board_ram -modaddr 0x01100000" "-nokmon test:maxmem=960"
expect "[ok]   memory: first page reserved (Arch) for the CPU spin area"
expect_pass
verdict "-mem= with the board's RAM: the spin page reserved"

# RAM that the firmware's memory map does not show is refused, before
# anything is placed.
boot mem-absent "bootstrap $board_ram $no_ram -modaddr 0x01100000" "-nokmon" \
  --send "Key press reboots..." "x"
expect "Bogus '${no_ram}' parameter: the firmware's memory map shows no memory at $no_ram_range"
expect "Rebooting."
expect_not "moving module"
expect_not "test kernel"
expect_status 0
verdict "-mem= beyond the firmware's memory: refused, prompt, reset"

# An info block whose loader end lies inside the loader's own code: the
# loader takes its extent from the firmware and refuses the block.
"$top/scripts/guest-modules.sh" --kernel-args "-nokmon" "$guest" >"$work/lying-end.list"
if "$bootimage" build -t "$efi" -o "$work/lying-end.built.efi" -c "$default" \
     -l "$work/lying-end.list" >/dev/null 2>"$work/lying-end.build" &&
   python3 "$top/scripts/set-loader-end.py" "$work/lying-end.built.efi" 0x1000 \
     "$work/lying-end.efi"; then
  run_card lying-end "$work/lying-end.efi" --send "Key press reboots..." "x"
  rm -f "$work/lying-end.efi" "$work/lying-end.built.efi"
else
  reasons+=("image with the lowered loader end not written: $(cat "$work/lying-end.build")")
  log="$work/lying-end.log"
  : >"$log"
fi
expect "Boot image corrupt: the loader end lies below the end of the loader's own sections"
expect "Rebooting."
expect_not "moving module"
expect_not "test kernel"
expect_status 0
verdict "loader end lowered into the loader: refused, prompt, reset"

# A kernel whose Kip segment is only the page's fixed part, the options
# segment right behind it and the descriptors from there: what is written
# for the page would land on the options record; the page's room is the
# segment's 760 bytes, and the loader stops at the first part of the page
# beyond them (the test kernel's version strings).
python3 "$top/tests/guest/short_kip.py" "$guest/test_kernel.elf" "$work/short_kip.elf"
boot_to_prompt short-kip "$work/short_kip.elf"
expect_match "Kernel info page at 0x[0-9a-f]+ has 760 bytes in the loaded kernel, "
expect "Rebooting."
expect_not "Starting kernel"
expect_status 0
verdict "short Kip segment before the options segment: stops, prompt, reset"

# The loader as the target build leaves it, without a module area.
run_card bare "$efi" --send "Key press reboots..." "x"
compare_with_simulation "$efi"
expect "EFI Q9::Bootstrap"
expect "bootstrap ELF file post-processing did not run"
expect "Rebooting."
expect_not "Q9 Bootstrapper"
expect_status 0
verdict "loader without boot image: post-processing did not run, watchdog reset"

# The card as U-Boot reads it: the environment from the card (its checksum
# good, see scripts/rpi-tooling-test.sh for a bad one), then BOOTAA64.EFI
# started at once. The environment and U-Boot's memory layout below are the
# rpi_3 build's.
if [ "$machine" = raspi3b ]; then
  run_card uboot-env "$efi" --stop-on "EFI Q9::Bootstrap"
  expect "Loading Environment from FAT... OK"
  expect_not "bad CRC"
  expect "Hit any key to stop autoboot:  0"
  expect "Found EFI removable media binary efi/boot/bootaa64.efi"
  expect "$(stat -c %s "$efi") bytes read"
  expect "EFI Q9::Bootstrap"
  expect_status 125
  verdict "U-Boot reads uboot.env and starts BOOTAA64.EFI"

  # An EFI file larger than U-Boot's own image: U-Boot must not load it
  # over its device tree (which sits in its image at 0xf3830), so the
  # environment puts kernel_addr_r above it.
  cp "$efi" "$work/padded.efi"
  truncate -s $((2 * 1024 * 1024)) "$work/padded.efi"
  run_card padded "$work/padded.efi" --stop-on "EFI Q9::Bootstrap"
  expect "2097152 bytes read"
  expect_not "invalid device tree"
  expect "EFI Q9::Bootstrap"
  expect_status 125
  verdict "a 2 MiB EFI file starts (loaded clear of U-Boot's device tree)"
fi

echo "bootimage boot compared with the board for $simulated images (console and verdict)"
summary "$machine-e2e"
