#!/usr/bin/env bash
# Installs what the builds and tests need on Debian 12: host packages with
# apt-get (as root), and the arm64 packages unpacked into deps/arm64 (they are
# not co-installable with the host versions). Quiet and without apt when
# everything is already there.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

host_packages=(g++ cmake ninja-build libgtest-dev libfdt-dev device-tree-compiler
               gnu-efi libmd-dev clang libclang-rt-14-dev
               g++-aarch64-linux-gnu binutils-aarch64-linux-gnu qemu-system-arm
               qemu-efi-aarch64 mtools dosfstools python3
               liblz4-dev libzstd-dev)

# arm64 package, and a file of it whose presence under deps/arm64 shows that
# it has been unpacked.
arm64_packages=(
  "gnu-efi:arm64 usr/lib/crt0-efi-aarch64.o"
  "libfdt-dev:arm64 usr/lib/aarch64-linux-gnu/libfdt.a"
  "u-boot-rpi:arm64 usr/lib/u-boot/rpi_3/u-boot.bin"
  "liblz4-dev:arm64 usr/lib/aarch64-linux-gnu/liblz4.a"
  "libzstd-dev:arm64 usr/lib/aarch64-linux-gnu/libzstd.a"
)
deps="$top/deps/arm64"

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
  read -r pkg marker <<<"$entry"
  [ -e "$deps/$marker" ] || to_fetch+=("$pkg")
done
if [ ${#to_fetch[@]} -gt 0 ]; then
  if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    need_root "the arm64 architecture is not enabled"
    dpkg --add-architecture arm64
    apt_updated=
  fi
  apt_update
  mkdir -p "$deps/debs"
  # As root, apt hands downloads to its sandbox user, which cannot write here.
  sandbox=()
  [ "$(id -u)" -ne 0 ] || sandbox=(-o APT::Sandbox::User=root)
  for pkg in "${to_fetch[@]}"; do
    # apt-get download writes into the current directory.
    (cd "$deps/debs" && rm -f "${pkg%%:*}"_*_arm64.deb && apt-get download -q "${sandbox[@]}" "$pkg" >/dev/null)
    dpkg-deb -x "$deps/debs/${pkg%%:*}"_*_arm64.deb "$deps"
  done
  for entry in "${arm64_packages[@]}"; do
    read -r pkg marker <<<"$entry"
    if [ ! -e "$deps/$marker" ]; then
      echo "setup: $pkg unpacked, but $marker is missing" >&2
      exit 1
    fi
  done
fi
