#!/usr/bin/env bash
# Installs what the builds and tests need on Debian 12: host packages with
# apt-get (as root), the arm64 packages and U-Boot for QEMU's virt machine
# unpacked into deps/arm64 (they are not co-installable with the host
# versions), the Raspberry Pi 4's device
# tree taken alone from Debian's arm64 kernel package, and QEMU 10 from
# bookworm-backports (the first QEMU with a Raspberry Pi 4) unpacked into
# deps/qemu10 beside the system's QEMU 7.2, never installed, and the
# sources of the zstd and lz4 decoders that the loader compiles itself
# (deps/src). Quiet and without apt when everything is already there.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

host_packages=(g++ cmake ninja-build libgtest-dev libfdt-dev device-tree-compiler
               gnu-efi libmd-dev clang libclang-rt-14-dev
               g++-aarch64-linux-gnu binutils-aarch64-linux-gnu qemu-system-arm
               qemu-efi-aarch64 mtools dosfstools python3
               libssl-dev openssl sbsigntool liblz4-dev libzstd-dev
               swtpm swtpm-tools tpm2-tools nlohmann-json3-dev dpkg-dev osslsigncode softhsm2
               libengine-pkcs11-openssl efitools bash-completion)

# arm64 package, and the files of it whose presence under deps/arm64 shows
# that it has been unpacked.
arm64_packages=(
  "gnu-efi:arm64 usr/lib/crt0-efi-aarch64.o"
  "libfdt-dev:arm64 usr/lib/aarch64-linux-gnu/libfdt.a"
  "u-boot-rpi:arm64 usr/lib/u-boot/rpi_3/u-boot.bin usr/lib/u-boot/rpi_4/u-boot.bin"
  "u-boot-qemu usr/lib/u-boot/qemu_arm64/u-boot.bin"
)
deps="$top/deps/arm64"
rpi4_dtb="$deps/dtb/bcm2711-rpi-4-b.dtb"
qemu10="$top/deps/qemu10"

need_root() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: $1; run as root or install them" >&2
    exit 1
  fi
}

apt_updated=
apt_update() {
  if [ -z "$apt_updated" ]; then
    apt-get update -q >/dev/null
    apt_updated=1
  fi
}

enable_arm64() {
  if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    need_root "the arm64 architecture is not enabled"
    dpkg --add-architecture arm64
    apt_updated=
  fi
}

# As root, apt hands downloads to its sandbox user, which cannot write here.
sandbox=()
[ "$(id -u)" -ne 0 ] || sandbox=(-o APT::Sandbox::User=root)

# apt-get download PACKAGE into the directory DIR (it writes into the
# current directory), with any apt options before the package.
download() {
  local dir=$1
  shift
  (cd "$dir" && apt-get download -q "${sandbox[@]}" "$@" >/dev/null)
}

missing=()
for p in "${host_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  need_root "missing packages: ${missing[*]}"
  apt_update
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}" >/dev/null
fi

to_fetch=()
for entry in "${arm64_packages[@]}"; do
  read -r pkg markers <<<"$entry"
  for marker in $markers; do
    [ -e "$deps/$marker" ] || { to_fetch+=("$pkg"); break; }
  done
done
if [ ${#to_fetch[@]} -gt 0 ]; then
  enable_arm64
  apt_update
  mkdir -p "$deps/debs"
  for pkg in "${to_fetch[@]}"; do
    # u-boot-qemu is of architecture all
    rm -f "$deps/debs/${pkg%%:*}"_*_{arm64,all}.deb
    download "$deps/debs" "$pkg"
    dpkg-deb -x "$(ls "$deps/debs/${pkg%%:*}"_*_{arm64,all}.deb 2>/dev/null)" "$deps"
  done
  for entry in "${arm64_packages[@]}"; do
    read -r pkg markers <<<"$entry"
    for marker in $markers; do
      if [ ! -e "$deps/$marker" ]; then
        echo "setup: $pkg unpacked, but $marker is missing" >&2
        exit 1
      fi
    done
  done
fi

# Downloads of the two large packages below go here and are deleted once
# their files are out.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# U-Boot's rpi_4 build needs the board's device tree from outside. It is
# taken from the current arm64 kernel package, whose name changes with
# every kernel update (linux-image-arm64 depends on it).
if [ ! -e "$rpi4_dtb" ]; then
  enable_arm64
  apt_update
  kernel=$(apt-cache depends linux-image-arm64:arm64 |
           sed -n 's/^ *Depends: \(linux-image-[^ ]*-arm64\):arm64$/\1/p' | head -n 1)
  [ -n "$kernel" ] || { echo "setup: no kernel package behind linux-image-arm64:arm64" >&2; exit 1; }
  download "$scratch" "$kernel:arm64"
  mkdir -p "$(dirname "$rpi4_dtb")"
  dpkg-deb --fsys-tarfile "$scratch/${kernel}"_*_arm64.deb |
    tar -xO --wildcards "./usr/lib/linux-image-*/broadcom/$(basename "$rpi4_dtb")" >"$rpi4_dtb.part"
  [ -s "$rpi4_dtb.part" ] || { echo "setup: $kernel holds no $(basename "$rpi4_dtb")" >&2; exit 1; }
  mv "$rpi4_dtb.part" "$rpi4_dtb"
  rm -f "$scratch/${kernel}"_*_arm64.deb
fi

# QEMU 10 from bookworm-backports through a source list and package lists of
# the project's own (deps/apt), so the machine's apt configuration stays as
# it is. Same mirror and key as the machine's own bookworm source. It needs
# no library beyond those the system's QEMU 7.2 pulled in.
if [ ! -x "$qemu10/usr/bin/qemu-system-aarch64" ]; then
  apt_dir="$top/deps/apt"
  mirror=$(apt-get indextargets --format '$(REPO_URI)' 'Release: bookworm' 'Created-By: Packages' |
           head -n 1)
  mkdir -p "$apt_dir/sources" "$apt_dir/lists/partial" "$apt_dir/cache"
  cat >"$apt_dir/sources/backports.sources" <<SOURCES
Types: deb
URIs: ${mirror:-http://deb.debian.org/debian/}
Suites: bookworm-backports
Components: main
Architectures: $(dpkg --print-architecture)
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  own_apt=(-o "Dir::Etc::SourceParts=$apt_dir/sources" -o Dir::Etc::SourceList=/dev/null
           -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache")
  apt-get "${own_apt[@]}" "${sandbox[@]}" update -q >/dev/null
  download "$scratch" "${own_apt[@]}" qemu-system-arm/bookworm-backports
  dpkg-deb -x "$scratch"/qemu-system-arm_*.deb "$qemu10"
  rm -f "$scratch"/qemu-system-arm_*.deb
  [ -x "$qemu10/usr/bin/qemu-system-aarch64" ] ||
    { echo "setup: qemu-system-arm unpacked, but qemu-system-aarch64 is missing" >&2; exit 1; }
fi

# The loader compiles the zstd and lz4 decoders itself (only what it calls,
# without heap or legacy formats), from Debian's source packages of the
# installed libraries, with Debian's patches applied. apt-get source reads
# a source list of the project's own (deps/apt/src-sources, one entry per
# Debian suite the machine uses) and checks every file it fetches against
# the signed source index. Kept per package in deps/src/NAME with its
# version in deps/src/NAME/VERSION; only lib/ and the licence stay.
decoder_sources=("libzstd-dev zstd" "liblz4-dev lz4")
src_dir="$top/deps/src"
src_to_fetch=()
for entry in "${decoder_sources[@]}"; do
  read -r pkg name <<<"$entry"
  version=$(dpkg-query -W -f='${source:Version}' "$pkg")
  [ "$(cat "$src_dir/$name/VERSION" 2>/dev/null)" = "$version" ] || src_to_fetch+=("$entry")
done
if [ ${#src_to_fetch[@]} -gt 0 ]; then
  apt_dir="$top/deps/apt"
  mkdir -p "$apt_dir/src-sources" "$apt_dir/src-lists/partial" "$apt_dir/cache"
  : >"$apt_dir/src-sources/debian-src.sources"
  apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 'Created-By: Packages' 'Origin: Debian' |
    sort -u | while read -r uri suite; do
    printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: %s\n\n' \
      "$uri" "$suite" /usr/share/keyrings/debian-archive-keyring.gpg
  done >"$apt_dir/src-sources/debian-src.sources"
  [ -s "$apt_dir/src-sources/debian-src.sources" ] ||
    { echo "setup: the machine's apt sources name no Debian suite" >&2; exit 1; }
  src_apt=(-o "Dir::Etc::SourceParts=$apt_dir/src-sources" -o Dir::Etc::SourceList=/dev/null
           -o "Dir::State::Lists=$apt_dir/src-lists" -o "Dir::Cache=$apt_dir/cache")
  apt-get "${src_apt[@]}" "${sandbox[@]}" update -q >/dev/null
  for entry in "${src_to_fetch[@]}"; do
    read -r pkg name <<<"$entry"
    source=$(dpkg-query -W -f='${source:Package}' "$pkg")
    version=$(dpkg-query -W -f='${source:Version}' "$pkg")
    (cd "$scratch" && apt-get "${src_apt[@]}" "${sandbox[@]}" source -q --download-only \
       "$source=$version" >/dev/null)
    dpkg-source -x "$scratch/${source}_${version#*:}.dsc" "$scratch/$name" >/dev/null 2>&1 ||
      { echo "setup: could not unpack the source package $source $version" >&2; exit 1; }
    rm -rf "$src_dir/$name"
    mkdir -p "$src_dir/$name"
    mv "$scratch/$name/lib" "$scratch/$name/LICENSE" "$src_dir/$name/"
    [ ! -e "$scratch/$name/COPYING" ] || mv "$scratch/$name/COPYING" "$src_dir/$name/"
    echo "$version" >"$src_dir/$name/VERSION"
    rm -rf "$scratch/$name" "$scratch/${source}_"*
  done
  rm -rf "$apt_dir/src-lists"  # the source index is read afresh for the next version
fi
