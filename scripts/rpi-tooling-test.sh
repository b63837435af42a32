#!/usr/bin/env bash
# Tests of the emulated boards' test tooling, without the loader: the SD
# card image and its uboot.env as U-Boot reads them, the image size growing
# with its contents, the test kernel booted without a loader on the
# Raspberry Pi 3, 3A+ and 4 (its checks must fail, visibly and with a
# non-zero status), and the test kernel handed a correct and a deliberately
# wrong hand-off by tests/guest/fake_handoff.py (its checks must pass, and
# fail exactly where the hand-off is wrong), also started by U-Boot. Each
# run is judged by what it printed and by its exit status. The loader's own
# boots on the emulated boards are in scripts/rpi-e2e-test.sh.
#   scripts/rpi-tooling-test.sh
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
limit=${RPI3_BOOT_TIMEOUT:-30}  # seconds per run
guest=$top/build/guest

. "$top/scripts/lib/boot-checks.sh"
build_guests "$guest"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
start_clock

# Runs scripts/run-rpi.sh with the given arguments; the console goes to
# $log, the exit status to $status.
run() {
  log="$work/run.log"
  "$top/scripts/run-rpi.sh" --quiet --timeout "$limit" --log "$log" \
    --pl011-log "$work/pl011.log" "$@" </dev/null 2>"$work/run.err"
  status=$?
}

# The console runner at the loader's reboot prompt, on consoles of its own
# that then hang: the run ends at once (status 3, within 5 s of the
# prompt), its last line the loader's message, shown escaped; a --send
# that answers the prompt leaves it to the caller.
while IFS='|' read -r name console message; do
  log="$work/fake-console.txt"
  printf '%b' "$console" >"$log"
  python3 "$top/scripts/console_runner.py" --quiet --timeout "$limit" \
    --fatal-prompt "Key press reboots" -- bash -c 'cat "$1"; sleep 60' - "$log" \
    </dev/null 2>"$work/runner.notes"
  status=$?
  expect_fatal_stop "$work/runner.notes" "$message"
  verdict "console runner: a loader stop ends the run at the prompt ($name)"
done <<'CASES'
a panic|banner\r\n  step\r\nBootstrap: region overlap\r\n\r\n\e[1mKey press reboots...\e[m\r\n|Bootstrap: region overlap
an assertion|startup:12: run: Assertion `ok' failed.\r\nAssertion\r\n\r\n\e[1mKey press reboots...\e[m\r\n|startup:12: run: Assertion `ok' failed.
EDK2's "?" for ESC|Unexpected CPU type\r\n\r\n?[1mKey press reboots...?[m\r\n|Unexpected CPU type
control bytes|bad \e]0;x\a name\r\n\r\n\e[1mKey press reboots...|bad \x1b]0;x\x07 name
CASES
log="$work/fake-console.txt"
python3 "$top/scripts/console_runner.py" --quiet --timeout "$limit" --log "$log" \
  --fatal-prompt "Key press reboots" --send "Key press reboots" "k\n" -- \
  bash -c 'printf "Oops\r\n\r\n\e[1mKey press reboots...\e[m\r\n"; read -r; echo Rebooting.' \
  </dev/null 2>"$work/runner.notes"
status=$?
expect "Rebooting."
expect_status 0
verdict "console runner: a --send answers the reboot prompt"

# A stop text before the prompt ends the run as a stop (status 125), also
# when both arrive in one read.
log="$work/fake-console.txt"
python3 "$top/scripts/console_runner.py" --quiet --timeout "$limit" --log "$log" \
  --fatal-prompt "Key press reboots" --stop-on "EFI Q9::Bootstrap" -- \
  bash -c 'printf "EFI Q9::Bootstrap\r\nOops\r\n\r\n\e[1mKey press reboots...\e[m\r\n"; sleep 60' \
  </dev/null 2>"$work/runner.notes"
status=$?
expect_status 125
grep -q "run: stopped: saw 'EFI Q9::Bootstrap'" "$work/runner.notes" ||
  reasons+=("no stop on the stop text noted")
verdict "console runner: a stop text before the prompt in the same read stops the run"

# demo.sh checks its options before it builds anything.
while IFS='|' read -r args message; do
  log="$work/demo.err"
  read -ra words <<<"$args"
  "$top/scripts/demo.sh" "${words[@]}" </dev/null >/dev/null 2>"$log"
  status=$?
  expect "$message"
  expect_status 2
  seconds=$(case_seconds)
  awk -v s="$seconds" 'BEGIN { exit !(s < 3) }' || reasons+=("refused after $seconds s")
  verdict "demo.sh refuses '$args' at once"
done <<'CASES'
--machine raspi5|demo: machine 'raspi5'? (raspi3b, raspi3ap, raspi4b, virt-a76 or virt-a76-uboot)
--machine virt-a76-uboot a.list b.list|demo: one LIST_FILE at most
--timeout soon|demo: --timeout 'soon': not a number of seconds above 0
--compress gzip|demo: --compress 'gzip'? (zstd, lz4 or none, optionally :LEVEL)
--machine|demo: --machine needs a value
/nonexistent/my.list|demo: cannot read the list file '/nonexistent/my.list'
a.list b.list|demo: one LIST_FILE at most
CASES

# What the cards below carry as BOOTAA64.EFI: no PE image, never started.
payload=$work/not-a-pe.efi
head -c 4096 /dev/zero >"$payload"

# A card with one byte of its environment changed: U-Boot must refuse it,
# so the "Loading Environment from FAT... OK" of the end-to-end boots stands
# for a good checksum.
python3 "$top/scripts/make-uboot-env.py" "$top/scripts/uboot-env/rpi_3.txt" "$work/uboot.env"
printf 'X' | dd of="$work/uboot.env" bs=1 seek=100 conv=notrunc status=none
"$top/scripts/make-sd-image.sh" --raw-env "$work/uboot.env" "$payload" "$work/bad-env.img" >/dev/null
run --stop-on "using default environment" "$work/bad-env.img"
expect "bad CRC"
expect_not "Loading Environment from FAT... OK"
expect_status 125
verdict "U-Boot refuses a uboot.env with a wrong checksum"

# A large EFI file grows the card to the next power of two and arrives
# intact on the FAT partition.
head -c $((50 * 1024 * 1024 + 123)) /dev/urandom >"$work/large.efi"
"$top/scripts/make-sd-image.sh" "$work/large.efi" "$work/large.img" >/dev/null
size=$(stat -c %s "$work/large.img")
[ "$size" -eq $((128 * 1024 * 1024)) ] || reasons+=("card of $size bytes, expected 128 MiB")
MTOOLS_SKIP_CHECK=1 mcopy -n -i "$work/large.img@@1M" ::/EFI/BOOT/BOOTAA64.EFI "$work/back.efi" \
  && cmp -s "$work/large.efi" "$work/back.efi" || reasons+=("BOOTAA64.EFI differs from its source")
verdict "a 50 MiB EFI file makes a 128 MiB card and stays intact"

# The test kernel without a loader: nothing filled its pages, so its
# checks fail; it still talks to the board and ends the run itself.
for case in "raspi3b a02082 3c000000" "raspi3ap 9020e0 1c000000" "raspi4b b03115 3c000000"; do
  read -r machine revision ram <<<"$case"
  run --machine "$machine" --kernel "$guest/test_kernel.elf"
  expect "test kernel: entered at EL"
  expect "[ok]   board: the mailbox answers RAM and revision queries"
  expect "board revision $revision"
  expect "ARM RAM 0 + $ram"
  expect "[FAIL] kip: MIDR_EL1 word at 0x1f8 equals the register"
  expect "[FAIL] memory: RAM descriptors as the board reports its RAM"
  expect "[FAIL] kip: module information block address set"
  expect "test kernel verdict: FAIL ("
  grep -aq $'verdict: FAIL ([0-9]* of [0-9]* checks failed)\r$' "$log" \
    || reasons+=("verdict line does not end in CR LF")
  expect_status 1
  [ "$machine" = raspi3b ] && cp "$log" "$work/unfilled.log"
  verdict "test kernel without a loader fails its checks ($machine)"
done

# The test kernel with a hand-off as the loader should leave it: every
# check passes, the root pager and the shifted root task run. Then one
# fault at a time: exactly the check for it fails.
"$top/scripts/guest-modules.sh" "$guest" >"$work/default.list"
# "-maxmem=64 -presetmem=0xab" as the kernel learns it from its command line.
"$top/scripts/guest-modules.sh" --kernel-args "-nokmon test:maxmem=64 test:preset=0xab" "$guest" \
  >"$work/preset.list"
preset_args=(--ram-size 0x4000000 --preset 0xab)
while read -r setup fault failures line; do
  rm -rf "$work/handoff"
  fake_args=()
  [ "$setup" = preset ] && fake_args+=("${preset_args[@]}")
  [ "$fault" = none ] || fake_args+=(--fault "$fault")
  if python3 "$top/tests/guest/fake_handoff.py" --list "$work/$setup.list" --out "$work/handoff" \
       --cpu-log "$work/unfilled.log" "${fake_args[@]}" >"$work/handoff.args"; then
    qemu_args=()
    while read -r a; do qemu_args+=(--qemu-arg "$a"); done <"$work/handoff.args"
    run --kernel "$work/handoff/kernel.elf" "${qemu_args[@]}"
    if [ "$fault" = none ]; then
      expect "root pager: data and bss as linked"
      expect "root task: running at 0x1000, image shifted by 0x1000"
      [ "$setup" = preset ] && expect "[ok]   memory: every free byte of RAM preset"
      expect "test kernel verdict: PASS ("
      expect_not "[FAIL]"
      expect_status 0
    else
      expect "$line"
      expect "test kernel verdict: FAIL ($failures of "
      expect_status 1
    fi
  else
    reasons+=("fake_handoff.py failed")
  fi
  verdict "test kernel with a fake hand-off: $setup, $fault"
done <<'CASES'
default none 0 -
default module-byte 1 [FAIL] module 3 data.bin: bytes match its crc32=: crc32
default no-spin-page 1 [FAIL] memory: first page reserved (Arch) for the CPU spin area
default uart-flags 1 [FAIL] options: flags as the command line and the platform ask: 00020062, expected 00720062
default utest 1 [FAIL] kip: "utest_opts=" placeholder holds the -utest_opts= argument
default ram-short 1 [FAIL] memory: RAM descriptors as the board reports its RAM
default roottask-bss 2 [FAIL] root task: ran, read the module information block: returned -1
default overlap 1 [FAIL] memory: reserved descriptors do not overlap
preset none 0 -
preset preset-gap 1 [FAIL] memory: every free byte of RAM preset: byte at
CASES

# The same hand-off started by U-Boot instead, in the state the loader
# leaves for the kernel: EL2, MMU and caches on. U-Boot's boot command
# loads every blob from the card and starts the kernel with bootelf.
rm -rf "$work/handoff"
if python3 "$top/tests/guest/fake_handoff.py" --list "$work/default.list" --out "$work/handoff" \
     --cpu-log "$work/unfilled.log" >"$work/handoff.args"; then
  bootcmd=
  card_files=(--add "$work/handoff/kernel.elf")
  while read -r a; do
    [[ $a == loader,* ]] || continue
    file=$(sed -E 's/.*file=([^,]*),.*/\1/' <<<"$a")
    addr=$(sed -E 's/.*addr=([^,]*),.*/\1/' <<<"$a")
    bootcmd+="load mmc 0:1 $addr $(basename "$file"); "
    card_files+=(--add "$file")
  done <"$work/handoff.args"
  bootcmd+='load mmc 0:1 ${kernel_addr_r} kernel.elf; setenv autostart yes; bootelf -p ${kernel_addr_r}'
  sed "s|^bootcmd=.*|bootcmd=$bootcmd|" "$top/scripts/uboot-env/rpi_3.txt" >"$work/bootelf-env.txt"
  "$top/scripts/make-sd-image.sh" --env "$work/bootelf-env.txt" "${card_files[@]}" "$payload" \
    "$work/bootelf.img" >/dev/null
  run "$work/bootelf.img"
  expect "test kernel: entered at EL2, MMU on, D-cache on, I-cache on"
  expect "root pager: running at 0x400000, EL2"
  expect "root task: running at 0x1000, image shifted by 0x1000"
  expect "test kernel verdict: PASS ("
  expect_not "[FAIL]"
  expect_status 0
else
  reasons+=("fake_handoff.py failed")
fi
verdict "test kernel with a fake hand-off, started by U-Boot (EL2, MMU and caches on)"

summary rpi-tooling
