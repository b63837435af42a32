#!/usr/bin/env bash
# The image tool as users get it: the optimised build (scripts/build-tool.sh),
# installed with cmake --install into a scratch prefix, builds a boot image
# of the guest programs with the installed loader (no -t) that verifies,
# and brings its manual page.
#   scripts/tool-install-test.sh
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/lib/boot-checks.sh"
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

t0=$(date +%s.%N)
log="$prefix/install.log"
if "$top/scripts/build-tool.sh" >/dev/null &&
   "$top/scripts/build-guests.sh" "$top/build/guest" >/dev/null &&
   cmake --install "$top/build/tool" --prefix "$prefix/usr" >"$log" 2>&1; then
  for f in bin/bootimage share/bootstrap/bootstrap.efi share/man/man1/bootimage.1; do
    [ -f "$prefix/usr/$f" ] || reasons+=("$f not installed")
  done
  cmp -s "$prefix/usr/share/bootstrap/bootstrap.efi" "$top/build/target/bootstrap.efi" ||
    reasons+=("the installed loader is not the target build's")
  # Optimised and without sanitizers.
  if grep -aq "AddressSanitizer" "$prefix/usr/bin/bootimage"; then
    reasons+=("the installed tool is a sanitizer build")
  fi
  "$top/scripts/guest-modules.sh" "$top/build/guest" >"$prefix/modules.list"
  (cd "$prefix" && usr/bin/bootimage build -o image.efi -l modules.list) >>"$log" 2>&1 ||
    reasons+=("build without -t failed")
  usr_verify=$("$prefix/usr/bin/bootimage" verify "$prefix/image.efi" 2>&1)
  grep -q ": ok$" <<<"$usr_verify" || reasons+=("verify: $usr_verify")
  man -l "$prefix/usr/share/man/man1/bootimage.1" 2>/dev/null | grep -q "bootimage build" ||
    [ ! -x "$(command -v man)" ] || reasons+=("the manual page does not show the build command")
else
  reasons+=("build or install failed: $(tail -5 "$log" 2>/dev/null)")
fi
verdict "install: PREFIX/bin/bootimage, the plain loader, the manual page; build without -t" "$t0"
summary tool-install
