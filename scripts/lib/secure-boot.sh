# Helpers for the Secure Boot runs, sourced by secure-boot-test.sh and
# demo.sh once $top is set: Debian's snakeoil test key (enrolled in the
# Secure Boot variable store that run-edk2.sh --secure-boot uses; its
# published passphrase is "snakeoil") and a way to spoil one module byte of
# a signed image.
snakeoil_key=/usr/share/qemu-efi-aarch64/PkKek-1-snakeoil.key
snakeoil_cert=/usr/share/qemu-efi-aarch64/PkKek-1-snakeoil.pem

# sign_with_snakeoil BOOTIMAGE IMAGE OUTPUT
sign_with_snakeoil() {
  BOOTIMAGE_KEY_PASSPHRASE=snakeoil "$1" sign "$2" --key "$snakeoil_key" \
    --cert "$snakeoil_cert" -o "$3"
}

# flip_module_byte IMAGE MODULE_FILE OUTPUT: a copy of IMAGE in which one
# byte of the module whose contents MODULE_FILE holds is flipped.
flip_module_byte() { python3 "$top/scripts/flip-module-byte.py" "$@"; }
