#!/usr/bin/env bash
# Boots the guests' boot image under UEFI Secure Boot (EDK2 on QEMU's virt
# machine, scripts/run-edk2.sh --secure-boot) and judges each run by what the
# firmware and the loader printed and by how QEMU ended:
#   signed with the enrolled key: the loader's banner, then its stop on the
#     virt board's CPU and the reset (status 0); also with every module
#     stored compressed;
#   unsigned, signed with one module byte flipped (also one stored byte of a
#     compressed module), signed with a key that is not enrolled: BdsDxe's
#     "Access Denied", no banner, and the firmware left with no boot option
#     (status 125, not a time-out);
#   with a key set made fresh by secure-boot-keys.sh (its variable store):
#     the image signed with its db key, and one signed by a certificate an
#     intermediate under db issued, started; the snakeoil-signed and the
#     unsigned image refused.
#   scripts/secure-boot-test.sh [bootstrap.efi [bootimage]]
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
limit=${SECURE_BOOT_TIMEOUT:-60}  # seconds per run

. "$top/scripts/lib/boot-checks.sh"
. "$top/scripts/lib/secure-boot.sh"
boot_test_start "$@"

# The four images. A failure here fails every case that needs the image.
"$top/scripts/guest-modules.sh" "$guest" >"$work/modules.list"
SOURCE_DATE_EPOCH=1724510906 "$bootimage" build -t "$efi" -o "$work/unsigned.efi" \
  -l "$work/modules.list" >/dev/null
sign_with_snakeoil "$bootimage" "$work/unsigned.efi" "$work/signed.efi" >/dev/null
host_verdict=ok
"$bootimage" verify "$work/signed.efi" --cert "$snakeoil_cert" >"$work/verify.out" 2>&1 ||
  host_verdict="bootimage verify rejects it: $(tail -1 "$work/verify.out")"
flip_module_byte "$work/signed.efi" "$guest/data.bin" "$work/flipped.efi"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/other.key" -out "$work/other.pem" \
  -days 1 -subj "/CN=Secure Boot test key, not enrolled" >/dev/null 2>&1
"$bootimage" sign "$work/unsigned.efi" --key "$work/other.key" --cert "$work/other.pem" \
  -o "$work/other-key.efi" >/dev/null
# Compressed: the signature covers the stored bytes like any others.
SOURCE_DATE_EPOCH=1724510906 "$bootimage" build -t "$efi" -o "$work/compressed-unsigned.efi" \
  -l "$work/modules.list" --compress zstd >/dev/null 2>&1
sign_with_snakeoil "$bootimage" "$work/compressed-unsigned.efi" "$work/compressed.efi" >/dev/null
"$bootimage" verify "$work/compressed.efi" --cert "$snakeoil_cert" >"$work/verify.out" 2>&1 ||
  host_verdict="bootimage verify rejects the compressed image: $(tail -1 "$work/verify.out")"
"$bootimage" extract "$work/compressed.efi" 0 --raw -o "$work/kernel.stored" >/dev/null
flip_module_byte "$work/compressed.efi" "$work/kernel.stored" "$work/compressed-flipped.efi"

# One's own key set, and two images signed with it: by db itself, and by a
# certificate that an intermediate under db issued (the chain in the signature).
own=$work/keys
own_verdict=ok
"$top/scripts/secure-boot-keys.sh" --name "bootstrap test" "$own" >"$work/keys.log" 2>&1 ||
  own_verdict="secure-boot-keys.sh failed: $(tail -1 "$work/keys.log")"
if [ "$own_verdict" = ok ]; then
  "$bootimage" sign "$work/unsigned.efi" --key "$own/db.key" --cert "$own/db.crt" \
    -o "$work/own.efi" >/dev/null
  printf 'basicConstraints=critical,CA:TRUE\nkeyUsage=keyCertSign\n' >"$work/ca.ext"
  {
    openssl req -newkey rsa:2048 -nodes -keyout "$work/mid.key" -out "$work/mid.csr" \
      -subj "/CN=bootstrap test intermediate" &&
      openssl x509 -req -in "$work/mid.csr" -CA "$own/db.crt" -CAkey "$own/db.key" \
        -set_serial 2 -days 1 -extfile "$work/ca.ext" -out "$work/mid.pem" &&
      openssl req -newkey rsa:2048 -nodes -keyout "$work/leaf.key" -out "$work/leaf.csr" \
        -subj "/CN=bootstrap test signer" &&
      openssl x509 -req -in "$work/leaf.csr" -CA "$work/mid.pem" -CAkey "$work/mid.key" \
        -set_serial 3 -days 1 -out "$work/leaf.pem"
  } >/dev/null 2>&1
  "$bootimage" sign "$work/unsigned.efi" --key "$work/leaf.key" --cert "$work/leaf.pem" \
    --chain "$work/mid.pem" -o "$work/own-chain.efi" >/dev/null
fi

# boot IMAGE [VARS]: under Secure Boot, with the snakeoil store or VARS.
boot() {
  log="$work/$1.log"
  : >"$log"
  status=1
  if [ ! -f "$work/$1.efi" ]; then
    reasons+=("no image $1.efi (making it failed)")
    return
  fi
  local vars=()
  [ -z "${2:-}" ] || vars=(--vars "$2")
  "$top/scripts/run-edk2.sh" --secure-boot "${vars[@]}" --quiet --timeout "$limit" --log "$log" \
    --answer-prompt "$work/$1.efi" </dev/null 2>"$work/$1.notes"
  status=$?
}

accepted() {
  local name=$1 image=$2
  boot "$image" "${3:-}"
  [ "$host_verdict" = ok ] || reasons+=("$host_verdict")
  expect_not "Access Denied"
  expect "EFI Q9::Bootstrap"
  expect "Unexpected CPU type"
  expect_in_order "EFI Q9::Bootstrap" "Unexpected CPU type"
  expect "Rebooting."
  expect_status 0
  verdict "$name"
}

refused() {
  local name=$1 image=$2
  boot "$image" "${3:-}"
  expect_match 'BdsDxe: failed to load Boot[0-9A-F]+ .*: Access Denied' \
    'BdsDxe refusing the file ("Access Denied")'
  expect_not "EFI Q9::Bootstrap"
  expect "No bootable option or device was found"
  expect_status 125
  verdict "$name"
}

start_clock
accepted "Secure Boot: signed with the enrolled key: started" signed
accepted "Secure Boot: signed, every module compressed: started" compressed
refused "Secure Boot: one stored byte of a compressed module flipped after signing: refused" \
  compressed-flipped
refused "Secure Boot: unsigned: refused" unsigned
refused "Secure Boot: one module byte flipped after signing: refused" flipped
refused "Secure Boot: signed with a key not enrolled: refused" other-key

own_keys() {  # NAME IMAGE accepted|refused
  if [ "$own_verdict" != ok ]; then
    reasons+=("$own_verdict")
    verdict "$1"
    return
  fi
  "$3" "$1" "$2" "$own/VARS.fd"
}
own_keys "Secure Boot, a fresh key set: signed with its db key: started" own accepted
own_keys "Secure Boot, a fresh key set: signed through an intermediate under db: started" \
  own-chain accepted
own_keys "Secure Boot, a fresh key set: the snakeoil-signed image: refused" signed refused
own_keys "Secure Boot, a fresh key set: unsigned: refused" unsigned refused

summary secure-boot
