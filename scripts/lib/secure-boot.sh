# Helpers for the Secure Boot runs, sourced by secure-boot-test.sh and
# demo.sh: Debian's snakeoil test key (enrolled in the Secure Boot variable
# store that run-secure-boot.sh uses; its published passphrase is
# "snakeoil") and a way to spoil one module byte of a signed image.
snakeoil_key=/usr/share/qemu-efi-aarch64/PkKek-1-snakeoil.key
snakeoil_cert=/usr/share/qemu-efi-aarch64/PkKek-1-snakeoil.pem

# sign_with_snakeoil BOOTIMAGE IMAGE OUTPUT
sign_with_snakeoil() {
  BOOTIMAGE_KEY_PASSPHRASE=snakeoil "$1" sign "$2" --key "$snakeoil_key" \
    --cert "$snakeoil_cert" -o "$3"
}

# flip_module_byte IMAGE MODULE_FILE OUTPUT: a copy of IMAGE in which one
# byte of the module whose contents MODULE_FILE holds is flipped.
flip_module_byte() {
  python3 - "$@" <<'PY'
import sys
image, module, output = sys.argv[1:]
data = bytearray(open(image, "rb").read())
payload = open(module, "rb").read()
at = data.find(payload)
if at < 0 or data.find(payload, at + 1) >= 0:
    sys.exit(f"flip_module_byte: {module} is not in {image} exactly once")
data[at + len(payload) // 2] ^= 0x01
open(output, "wb").write(data)
PY
}
