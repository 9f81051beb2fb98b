#!/usr/bin/env bash
# Installs, when missing, everything the builds and tests need on Debian 12, and prepares the
# project's own Wine prefix. Safe to run again; quick when everything is there.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  cmake ninja-build g++ clang clang-format libclang-rt-14-dev
  googletest libgtest-dev libbenchmark-dev zlib1g-dev lz4
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
  wine wine64 wine32:i386 xvfb xauth x11-utils fonts-wine fonts-liberation zip
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  export DEBIAN_FRONTEND=noninteractive
  # wine32:i386 runs the i686 build's tests: its packages come from the i386 architecture.
  dpkg --print-foreign-architectures | grep -qx i386 || $sudo dpkg --add-architecture i386
  $sudo apt-get update -qq
  # With recommends: Wine loads its X11 extension libraries only if they are there.
  $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi

. scripts/wine-env.sh
qm_wineprefix
