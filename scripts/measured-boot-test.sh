#!/usr/bin/env bash
# Measured boot under EDK2 on QEMU's virt machine with an emulated TPM 2.0
# (swtpm, a fresh state for every run, on a tpm-tis-device). The loader's
# command line carries "-tpmreport": after measuring it prints the PCRs 9
# and 12 read back from the TPM in every active bank and the firmware's
# event log in them; the run then stops at the virt board's CPU ("Unexpected
# CPU type") and resets. Each case compares that report with
# "bootimage pcr" (scripts/measured-boot-check.py):
#   the three programs, the guests' four modules, the modules compressed;
#   one module byte flipped, one command-line byte changed: another value,
#   still the predicted one;
#   the image signed and booted under Secure Boot (Debian's snakeoil store),
#   and the unsigned one refused there;
#   a plain loader and a firmware without a TPM: nothing measured, nothing
#   printed; and the README's example of sealing a secret to the prediction.
#   scripts/measured-boot-test.sh [bootstrap.efi [bootimage]]
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
limit=${MEASURED_BOOT_TIMEOUT:-60}  # seconds per run

. "$top/scripts/lib/boot-checks.sh"
. "$top/scripts/lib/secure-boot.sh"
for tool in swtpm qemu-system-aarch64; do
  command -v "$tool" >/dev/null || die "$tool not found (scripts/setup.sh installs it)"
done
boot_test_start "$@"
swtpm_pid=
cleanup() {
  stop_swtpm
  rm -rf "$work"
}
trap cleanup EXIT

# The swtpm of the last run, should QEMU not have closed its socket.
stop_swtpm() {
  if [ -n "$swtpm_pid" ] && kill -0 "$swtpm_pid" 2>/dev/null; then
    kill "$swtpm_pid"
  fi
  swtpm_pid=
}

# build NAME LIST [BUILD OPTIONS...]: $work/NAME.efi from a module list, the
# loader's command line asking for the report.
build() {
  local name=$1 list=$2
  shift 2
  SOURCE_DATE_EPOCH=1724510906 "$bootimage" build -t "$efi" -o "$work/$name.efi" -l "$list" \
    -c "bootstrap -modaddr 0x01100000 -tpmreport" "$@" >/dev/null 2>"$work/$name.build" ||
    echo "making $name.efi failed: $(tail -1 "$work/$name.build")" >&2
}

# predict NAME: the tool's prediction of $work/NAME.efi in both banks.
predict() {
  "$bootimage" pcr --json "$work/$1.efi" >"$work/$1.sha256.json" &&
    "$bootimage" pcr --json --bank sha1 "$work/$1.efi" >"$work/$1.sha1.json"
}
# pcr_value NAME PCR: the predicted SHA-256 value.
pcr_value() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["pcrs"][sys.argv[2]])' \
                "$work/$1.sha256.json" "$2"; }

# boot NAME [secure|no-tpm]: one run of $work/NAME.efi (or of FILE given as
# $3), the console in $log and QEMU's exit status in $status.
boot() {
  local name=$1 mode=${2:-plain} image=${3:-$work/$1.efi}
  log="$work/$name.log"
  : >"$log"
  status=1
  if [ ! -f "$image" ]; then
    reasons+=("no image $(basename "$image")")
    return
  fi
  local run="$work/$name.run"
  mkdir -p "$run/tpm"
  local qemu=(qemu-system-aarch64 -M virt -cpu cortex-a57 -m 1024 -nographic -nic none
              -monitor none -no-reboot)
  if [ "$mode" = secure ]; then
    mkdir -p "$run/fat/EFI/BOOT"
    cp "$image" "$run/fat/EFI/BOOT/BOOTAA64.EFI"
    cp /usr/share/AAVMF/AAVMF_VARS.snakeoil.fd "$run/vars.fd"
    qemu+=(-drive "if=pflash,format=raw,readonly=on,file=/usr/share/AAVMF/AAVMF_CODE.snakeoil.fd"
           -drive "if=pflash,format=raw,file=$run/vars.fd"
           -drive "format=raw,readonly=on,file=fat:$run/fat")
  else
    cp /usr/share/AAVMF/AAVMF_VARS.fd "$run/vars.fd"
    qemu+=(-drive "if=pflash,format=raw,readonly=on,file=/usr/share/AAVMF/AAVMF_CODE.fd"
           -drive "if=pflash,format=raw,file=$run/vars.fd" -serial stdio -kernel "$image")
  fi
  if [ "$mode" != no-tpm ]; then
    # swtpm runs as a daemon, which wants absolute paths.
    swtpm socket --tpm2 --tpmstate "dir=$run/tpm" --ctrl "type=unixio,path=$run/tpm/sock" \
      --daemon --pid "file=$run/tpm/pid" || { reasons+=("swtpm did not start"); return; }
    swtpm_pid=$(cat "$run/tpm/pid")
    qemu+=(-chardev "socket,id=chrtpm,path=$run/tpm/sock" -tpmdev emulator,id=tpm0,chardev=chrtpm
           -device tpm-tis-device,tpmdev=tpm0)
  fi
  python3 "$top/scripts/console_runner.py" --timeout "$limit" --log "$log" --quiet \
    --send "Key press reboots" "k" --stop-on "No bootable option or device was found" \
    --stop-on "Synchronous Exception" -- "${qemu[@]}" </dev/null 2>"$work/$name.notes"
  status=$?
  stop_swtpm
}

# The stop every run of these images ends in.
expect_stop() {
  expect "EFI Q9::Bootstrap"
  expect_not "Synchronous Exception"
  expect_match $'Unexpected CPU type\r$' '"Unexpected CPU type"'
  expect "Rebooting."
  expect_status 0
}

# compare NAME [IMAGE_NAME]: the report in $log against the prediction of
# IMAGE_NAME (default NAME).
compare() {
  local prediction=${2:-$1} out
  expect_in_order "Measured" "Unexpected CPU type"
  if ! out=$(python3 "$top/scripts/measured-boot-check.py" "$log" \
               "$work/$prediction.sha256.json" "$work/$prediction.sha1.json"); then
    while IFS= read -r line; do reasons+=("$line"); done <<<"$out"
  fi
}

# measured_case TITLE NAME: boots NAME and compares.
measured_case() {
  boot "$2"
  expect_stop
  compare "$2"
  verdict "$1"
}

# The images.
"$top/scripts/guest-modules.sh" "$guest" >"$work/modules.list"
grep -E '^(kernel|zorbin|roottask) ' "$work/modules.list" >"$work/programs.list"
# One byte of the data module's command line changed ("crc32=" to "crc32-").
sed -E '/^module /s/crc32=/crc32-/' "$work/modules.list" >"$work/cmdline.list"
build programs "$work/programs.list"
build modules "$work/modules.list"
build compressed "$work/modules.list" --compress zstd
build cmdline "$work/cmdline.list"
[ -f "$work/modules.efi" ] && flip_module_byte "$work/modules.efi" "$guest/data.bin" "$work/flipped.efi"
[ -f "$work/modules.efi" ] && sign_with_snakeoil "$bootimage" "$work/modules.efi" "$work/signed.efi" >/dev/null
for name in programs modules compressed cmdline flipped signed; do
  [ -f "$work/$name.efi" ] && predict "$name"
done

start_clock
measured_case "The three programs: PCRs and event log as predicted" programs
measured_case "The guests' four modules: PCRs and event log as predicted" modules

name="Compressed modules: their stored bytes measured, as predicted"
boot compressed
expect_stop
compare compressed
[ "$(pcr_value compressed 9)" != "$(pcr_value modules 9)" ] ||
  reasons+=("PCR 9 predicted the same as for the uncompressed modules")
[ "$(pcr_value compressed 12)" = "$(pcr_value modules 12)" ] ||
  reasons+=("PCR 12 predicted differently from the uncompressed modules")
verdict "$name"

# changed_case TITLE NAME CHANGED SAME: NAME.efi differs from modules.efi
# in one byte measured into PCR CHANGED: that PCR's value changes, PCR
# SAME's does not, and the TPM holds the new prediction.
changed_case() {
  boot "$2"
  expect_stop
  compare "$2"
  [ "$(pcr_value "$2" "$3")" != "$(pcr_value modules "$3")" ] || reasons+=("PCR $3 unchanged")
  [ "$(pcr_value "$2" "$4")" = "$(pcr_value modules "$4")" ] || reasons+=("PCR $4 changed")
  verdict "$1"
}
changed_case "One module byte flipped: PCR 9 changes, PCR 12 does not, both as predicted" \
  flipped 9 12
changed_case "One command-line byte changed: PCR 12 changes, PCR 9 does not, both as predicted" \
  cmdline 12 9

name="Secure Boot and a TPM: the signed image starts and measures as predicted"
boot signed secure
expect_not "Access Denied"
expect_stop
compare signed
# The signature is no module: the values are those of the unsigned image.
[ "$(pcr_value signed 9)" = "$(pcr_value modules 9)" ] &&
  [ "$(pcr_value signed 12)" = "$(pcr_value modules 12)" ] ||
  reasons+=("the signed image's prediction differs from the unsigned one's")
verdict "$name"

name="Secure Boot and a TPM: the unsigned image is refused, nothing measured"
boot unsigned secure "$work/modules.efi"
expect "Access Denied"
expect_not "EFI Q9::Bootstrap"
expect_status 125
verdict "$name"

name="A TPM and the plain loader: nothing to measure, the usual stop"
boot plain-loader plain "$efi"
expect_stop
expect_not "Measured"
expect_not "TPM "
verdict "$name"

name="No TPM: nothing measured, nothing printed"
boot no-tpm no-tpm "$work/modules.efi"
expect_stop
expect_not "Measured"
expect_not "TPM "
verdict "$name"

# The README's sealing example on a TPM of its own: a secret sealed to the
# prediction unseals once the loader's measurements (the predicted events'
# digests) are extended, and not after those of another image.
seal_case() {
  local dir=$work/seal port=$((20000 + $$ % 20000 * 2))
  mkdir -p "$dir/tpm"
  # A TPM started afresh on the same state: PCRs at zero, the same seeds.
  start_tpm() {
    swtpm socket --tpm2 --tpmstate "dir=$dir/tpm" --server "type=tcp,port=$port" \
      --ctrl "type=tcp,port=$((port + 1))" --flags not-need-init,startup-clear --daemon \
      --pid "file=$dir/tpm/pid" && swtpm_pid=$(cat "$dir/tpm/pid")
  }
  start_tpm || { reasons+=("swtpm did not start"); return; }
  export TPM2TOOLS_TCTI="swtpm:port=$port"
  python3 -c 'import json,sys; p=json.load(open(sys.argv[1]))["pcrs"]
sys.stdout.buffer.write(bytes.fromhex(p["9"] + p["12"]))' "$work/modules.sha256.json" >"$dir/pcrs.bin"
  echo "disk key" >"$dir/secret.txt"
  (cd "$dir" &&
     tpm2_createpolicy -Q --policy-pcr -l sha256:9,12 -f pcrs.bin -L policy.digest &&
     tpm2_flushcontext -t && tpm2_createprimary -Q -C o -c primary.ctx &&
     tpm2_create -Q -C primary.ctx -L policy.digest -i secret.txt -u seal.pub -r seal.priv &&
     tpm2_flushcontext -t && tpm2_load -Q -C primary.ctx -u seal.pub -r seal.priv -c seal.ctx &&
     tpm2_flushcontext -t) >"$dir/seal.out" 2>&1 || reasons+=("sealing failed: $(tail -1 "$dir/seal.out")")
  # extend_events NAME: the predicted events of NAME.efi, extended.
  extend_events() {
    python3 -c 'import json,sys
for e in json.load(open(sys.argv[1]))["events"]: print(e["pcr"], e["digest"])' \
      "$work/$1.sha256.json" | while read -r pcr digest; do
      tpm2_pcrextend "$pcr:sha256=$digest" || return 1
    done
  }
  unseal() { (cd "$dir" && tpm2_unseal -c seal.ctx -p pcr:sha256:9,12 2>/dev/null; tpm2_flushcontext -s >/dev/null 2>&1); }
  [ -z "$(unseal)" ] || reasons+=("unsealed before any measurement")
  extend_events cmdline || reasons+=("tpm2_pcrextend failed")
  [ -z "$(unseal)" ] || reasons+=("unsealed after another image's measurements")
  stop_swtpm
  start_tpm || { reasons+=("swtpm did not start again"); return; }
  # The sealed object again, under the same primary key (made anew from the
  # same seed).
  (cd "$dir" && tpm2_createprimary -Q -C o -c primary.ctx &&
     tpm2_load -Q -C primary.ctx -u seal.pub -r seal.priv -c seal.ctx &&
     tpm2_flushcontext -t) >"$dir/load.out" 2>&1 || reasons+=("loading failed: $(tail -1 "$dir/load.out")")
  extend_events modules || reasons+=("tpm2_pcrextend failed")
  [ "$(unseal)" = "disk key" ] || reasons+=("not unsealed after this image's measurements")
  stop_swtpm
  unset TPM2TOOLS_TCTI
}
name="A secret sealed to the prediction (tpm2-tools): unsealed only after this image's measurements"
log=
seal_case
verdict "$name"

summary measured-boot
