#!/usr/bin/env bash
# Makes a UEFI Secure Boot key set of one's own in DIR, and a copy of QEMU's
# AArch64 firmware variable store with it enrolled:
#   PK, KEK, db .key/.crt (RSA 2048, unencrypted: keep DIR private) and .cer
#     (DER, for a firmware's setup screen);
#   .esl, the EFI signature lists, and .auth, the signed updates (Debian's
#     efitools): PK.auth and KEK.auth signed by PK, db.auth by KEK;
#   VARS.fd: Debian's empty AAVMF_VARS.fd (setup mode) after a boot of
#     tests/efi's enroll_keys.efi, which writes db, KEK and PK from the FAT
#     drive and resets; Secure Boot is then enforced with db.crt in db.
# Sign with db.key/db.crt and boot with
#   scripts/run-edk2.sh --secure-boot --vars DIR/VARS.fd signed.efi
#   scripts/secure-boot-keys.sh [--name TEXT] DIR
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  echo "usage: scripts/secure-boot-keys.sh [--name TEXT] DIR   (TEXT starts each subject, default: bootstrap)" >&2
  exit 2
}
name=bootstrap
script_option() {
  case $1 in
    --name) [ $# -ge 2 ] || usage; name=$2; takes=2 ;;
    *) return 1 ;;
  esac
}
. "$top/scripts/lib/options.sh"
parse_options "$@"
shift "$option_words"
[ $# -eq 1 ] || usage
dir=$1
code=/usr/share/AAVMF/AAVMF_CODE.fd
empty_vars=/usr/share/AAVMF/AAVMF_VARS.fd
for tool in openssl cert-to-efi-sig-list sign-efi-sig-list qemu-system-aarch64; do
  command -v "$tool" >/dev/null ||
    { echo "secure-boot-keys: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
for f in "$code" "$empty_vars"; do
  [ -f "$f" ] || { echo "secure-boot-keys: $f is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
mkdir -p "$dir"
chmod 700 "$dir"
dir=$(cd "$dir" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The owner of every signature list entry.
guid=$(python3 -c 'import uuid; print(uuid.uuid4())')
echo "$guid" >"$dir/GUID"
for k in PK KEK db; do
  openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 3650 -keyout "$dir/$k.key" \
    -out "$dir/$k.crt" -subj "/CN=$name $k" 2>"$work/openssl.log" ||
    { cat "$work/openssl.log" >&2; exit 1; }
  openssl x509 -in "$dir/$k.crt" -outform der -out "$dir/$k.cer"
  cert-to-efi-sig-list -g "$guid" "$dir/$k.crt" "$dir/$k.esl" >/dev/null
done
sign_list() {  # VARIABLE SIGNER
  sign-efi-sig-list -g "$guid" -k "$dir/$2.key" -c "$dir/$2.crt" "$1" "$dir/$1.esl" \
    "$dir/$1.auth" >/dev/null
}
sign_list PK PK
sign_list KEK PK
sign_list db KEK

# The enrolment: the empty store starts in setup mode, where an unsigned
# program runs and may write the keys.
efi_build=$top/build/efi
if ! cmake -S "$top/tests/efi" -B "$efi_build" -G Ninja \
       -DCMAKE_TOOLCHAIN_FILE="$top/cmake/aarch64-toolchain.cmake" >"$work/build.log" 2>&1 ||
   ! cmake --build "$efi_build" >>"$work/build.log" 2>&1; then
  cat "$work/build.log" >&2
  echo "secure-boot-keys: cannot build enroll_keys.efi" >&2
  exit 1
fi
mkdir -p "$work/fat/EFI/BOOT" "$work/fat/keys"
cp "$efi_build/enroll_keys.efi" "$work/fat/EFI/BOOT/BOOTAA64.EFI"
cp "$dir/db.auth" "$dir/KEK.auth" "$dir/PK.auth" "$work/fat/keys/"
cp "$empty_vars" "$work/VARS.fd"
status=0
timeout 120 qemu-system-aarch64 -M virt -cpu cortex-a57 -m 1024 \
  -drive "if=pflash,format=raw,readonly=on,file=$code" \
  -drive "if=pflash,format=raw,file=$work/VARS.fd" \
  -drive "format=raw,readonly=on,file=fat:$work/fat" \
  -nographic -nic none -monitor none -no-reboot </dev/null >"$work/console.log" 2>&1 || status=$?
if ! grep -q "enroll-keys: done" "$work/console.log"; then
  grep "enroll-keys" "$work/console.log" >&2 || tail -5 "$work/console.log" >&2
  echo "secure-boot-keys: the firmware did not take the keys (QEMU status $status)" >&2
  exit 1
fi
mv "$work/VARS.fd" "$dir/VARS.fd"
echo "secure-boot-keys: $dir: PK, KEK, db (.key .crt .cer .esl .auth), VARS.fd with them enrolled"
