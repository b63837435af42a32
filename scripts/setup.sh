#!/usr/bin/env bash
# Installs what the builds and tests need on Debian 12: host packages with
# apt-get (as root), and the arm64 packages unpacked into deps/arm64.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

host_packages=(g++ cmake ninja-build libgtest-dev libfdt-dev device-tree-compiler
               gnu-efi libmd-dev)

missing=()
for p in "${host_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: missing packages: ${missing[*]}; run as root or install them" >&2
    exit 1
  fi
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
fi
