#!/usr/bin/env bash
# Builds the 32-bit programs and the release zip twice, from two copies of the sources in
# folders with different names, the plain way a packager configures, and fails unless both
# builds are the same byte for byte.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The files git would commit now: tracked ones, changed or not, and new ones not ignored.
mapfile -t files < <(git ls-files --cached --others --exclude-standard)
for tree in "$work/first" "$work/second copy/src"; do
  mkdir -p "$tree"
  for f in "${files[@]}"; do
    [ -e "$f" ] || continue  # deleted but not yet committed
    mkdir -p "$tree/$(dirname "$f")"
    cp -p "$f" "$tree/$f"
  done
  cmake -S "$tree" -B "$tree/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_SYSTEM_NAME=Windows \
    -DCMAKE_C_COMPILER=i686-w64-mingw32-gcc -DCMAKE_CXX_COMPILER=i686-w64-mingw32-g++ \
    -DCMAKE_RC_COMPILER=i686-w64-mingw32-windres -DQM_TESTS=OFF -DQM_BENCHMARKS=OFF >/dev/null
  cmake --build "$tree/build" -j2 --target Quillmark Grindel GrindelPack package >/dev/null
done

status=0
# The zip is named with the project's version: take whatever name the first build gave it.
zip=$(cd "$work/first/build" && echo Quillmark-*-win32.zip)
for f in quillmark/Quillmark.exe grindel/Grindel.exe grindel/GrindelPack.exe "$zip"; do
  if cmp -s "$work/first/build/$f" "$work/second copy/src/build/$f"; then
    echo "same: $f ($(sha256sum <"$work/first/build/$f" | cut -c1-16)...)"
  else
    echo "DIFFERENT: $f"
    status=1
  fi
done
exit "$status"
