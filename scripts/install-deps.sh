#!/usr/bin/env bash
# Installs the Debian packages that building and testing Tarn needs, only
# those that are missing. Uses sudo when not run as root.
set -euo pipefail

# One package a line.
packages=(
  binutils
  chromium
  clang-14
  cmake
  flatzinc
  g++
  libclang-rt-14-dev
  libbenchmark-dev
  libdw-dev
  libgmock-dev
  libgtest-dev
  libopenmpi-dev
  minizinc
  ninja-build
  openmpi-bin
  pkg-config
  python3-mypy
  python3-pip
  python3-pytest
  python3-setuptools
  python3-venv
  python3-wheel
)

if ! command -v dpkg-query >/dev/null; then
  echo "install-deps: not a Debian system; make sure these are installed: ${packages[*]}" >&2
  exit 0
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
if ((${#missing[@]} == 0)); then
  exit 0
fi

sudo=()
if [[ $(id -u) -ne 0 ]]; then
  sudo=(sudo)
fi
echo "install-deps: installing ${missing[*]}"
"${sudo[@]}" apt-get update
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y --no-install-recommends "${missing[@]}"
