#!/usr/bin/env bash
# The image tool as users get it: the optimised build (scripts/build-tool.sh),
# installed with cmake --install into a scratch prefix, builds a boot image
# of the guest programs with the installed loader (no -t) that verifies,
# and brings its manual page and bash completion; its version, its JSON
# listings read back with Python's json module, its completions.
#   scripts/tool-install-test.sh
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/lib/boot-checks.sh"
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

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
verdict "install: PREFIX/bin/bootimage, the plain loader, the manual page; build without -t"

tool=$prefix/usr/bin/bootimage
version=$("$tool" --version 2>&1)
number=$(sed -n 's/^bootimage \([0-9][0-9.]*\)\( (.*)\)\{0,1\}$/\1/p' <<<"$version")
if [ -z "$number" ]; then
  reasons+=("--version says '$version'")
else
  [ "$("$tool" -V)" = "$version" ] || reasons+=("-V differs from --version")
  grep -q "^\.TH BOOTIMAGE 1 \"\" \"bootstrap $number\"" "$prefix/usr/share/man/man1/bootimage.1" ||
    reasons+=("the manual page does not carry version $number")
  "$tool" list "$prefix/image.efi" 2>&1 | grep -qx "  q9i:tool = bootimage $number" ||
    reasons+=("list does not show q9i:tool = bootimage $number")
fi
verdict "install: --version, -V, the manual page and the image attribute q9i:tool agree"

# The JSON listings, read as a user's script reads them.
"$tool" list --json "$prefix/image.efi" >"$prefix/list.json" 2>>"$log" ||
  reasons+=("list --json failed")
"$tool" verify --json "$prefix/image.efi" >"$prefix/verify.json" 2>>"$log" ||
  reasons+=("verify --json failed")
json_check=$(python3 - "$prefix/list.json" "$prefix/verify.json" "$prefix/modules.list" \
  "$top/build/guest" 2>&1 <<'PY'
import hashlib, json, os, sys
listing, report, module_list, guest = sys.argv[1:]
listing = json.load(open(listing))
report = json.load(open(report))
files = [line.split()[1] for line in open(module_list)
         if line.strip() and not line.lstrip().startswith("#")]
names = [m["name"] for m in listing["modules"]]
assert names == [os.path.basename(f) for f in files], (names, files)
for m, f in zip(listing["modules"], files):
    data = open(f if os.path.isabs(f) else os.path.join(guest, f), "rb").read()
    assert m["size"] == len(data), (m["name"], m["size"], len(data))
    assert m["md5"] == hashlib.md5(data).hexdigest(), m["name"]
    assert m["sha256"] == hashlib.sha256(data).hexdigest(), m["name"]
assert listing["problems"] == [], listing["problems"]
assert report["ok"] is True and report["problems"] == [], report
print("ok")
PY
)
[ "$json_check" = ok ] || reasons+=("JSON: $json_check")
verdict "install: list --json and verify --json parsed by Python, every module's digests"

# What the installed completion offers for a partial command line.
completion=$prefix/usr/share/bash-completion/completions/bootimage
completions() {
  bash -c '. /usr/share/bash-completion/bash_completion; . "$1"; shift
           COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
           _bootimage; printf "%s " "${COMPREPLY[@]}"' _ "$completion" "$@"
}
if [ ! -f "$completion" ]; then
  reasons+=("no bash completion installed")
else
  while IFS='|' read -r words expected; do
    # shellcheck disable=SC2086
    got=$(completions $words)
    [ "${got% }" = "$expected" ] || reasons+=("completing '$words': '${got% }', expected '$expected'")
  done <<CASES
bootimage ver|verify
bootimage verify --|--cert --board --json --help
bootimage sign --de|--detach
bootimage build --compress z|zstd
bootimage extract --r|--raw
bootimage pcr --bank sha3|sha384
bootimage boot --l|--list-boards
$tool verify image.efi --board raspi4b-8|raspi4b-8g
CASES
fi
verdict "install: bash completion of commands, options and values"

# The README's list-file example, as written there (the list file and the
# commands), in the tree the demo leaves (build/guest); only the image goes
# to the scratch directory.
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
verdict "the README's list-file example builds and verifies with the demo's files"

# A fresh clone built by a user who cannot install: build-tool.sh says to
# run the setup first, before building anything.
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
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
  verdict "a fresh clone: build-tool.sh says to run the setup first"
else
  echo "skipped: a fresh clone built by an unprivileged user (needs root and setpriv)"
fi
summary tool-install
