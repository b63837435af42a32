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

# The README's list-file example, as written there (the list file and the
# commands), in the tree the demo leaves (build/guest); only the image goes
# to the scratch directory.
t0=$(date +%s.%N)
log="$prefix/readme.log"
example=$(sed -n "/^    cat > build\/guest\/modules.list <<'LIST'$/,/^    build\/tool\/.* verify /p" \
  "$top/README.md" | sed 's/^    //')
if [ -z "$example" ]; then
  reasons+=("no list-file example in README.md")
else
  example=${example//bootstrap-image.efi/$prefix/readme-image.efi}
  (cd "$top" && bash -euo pipefail -c "$example") >"$log" 2>&1 ||
    reasons+=("the example failed: $(tail -3 "$log")")
  grep -q ": ok$" "$log" || reasons+=("the example's image does not verify")
fi
verdict "the README's list-file example builds and verifies with the demo's files" "$t0"

# A fresh clone built by a user who cannot install: build-tool.sh says to
# run the setup first, before building anything.
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
  t0=$(date +%s.%N)
  log="$prefix/fresh.log"
  git clone -q "$top" "$prefix/clone" 2>"$log"
  # The scripts as they are here, whatever the clone checked out.
  cp "$top/scripts/build-tool.sh" "$top/scripts/setup.sh" "$prefix/clone/scripts/"
  cp "$top/scripts/lib/common.sh" "$prefix/clone/scripts/lib/"
  chmod -R a+rwX "$prefix"
  HOME=$prefix setpriv --reuid=nobody --regid=nogroup --clear-groups \
    "$prefix/clone/scripts/build-tool.sh" >>"$log" 2>&1
  status=$?
  expect_status 1
  expect "build-tool: the build needs what scripts/setup.sh installs; run scripts/setup.sh (as root) first"
  [ ! -d "$prefix/clone/build/tool" ] || reasons+=("it built before the setup")
  verdict "a fresh clone: build-tool.sh says to run the setup first" "$t0"
else
  echo "skipped: a fresh clone built by an unprivileged user (needs root and setpriv)"
fi
summary tool-install
