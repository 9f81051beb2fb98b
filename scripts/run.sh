#!/usr/bin/env bash
# Builds Quillmark for Windows and runs it under Wine on the file given, or on none: the 32-bit
# build, the one that ships, where this machine can run 32-bit programs, else the 64-bit one.
# With a display it runs until the window is closed. Without one it runs on a virtual display,
# waits until the check has finished, prints what the window shows and the path of a
# screenshot, closes the window and ends. The exit status is Quillmark's own.
set -euo pipefail
if [ $# -gt 1 ]; then
  echo "usage: scripts/run.sh [FILE]" >&2
  exit 2
fi
file=${1:-}
[ -z "$file" ] || file=$(realpath -m -- "$file")
cd "$(dirname "$0")/.."
scripts/setup.sh

. scripts/wine-env.sh
if qm_wine32_works; then
  preset=mingw-i686
  loader=$QM_WINE32
else
  preset=mingw-x86_64
  loader=$QM_WINE
fi
echo "Running the $preset build (Quillmark.exe for ${preset#mingw-})"
# QM_BUILD_DIR: another build folder for the same preset.
build=${QM_BUILD_DIR:-build/$preset}
cmake --preset "$preset" -B "$build" >/dev/null
targets=(Quillmark)
[ -n "${DISPLAY:-}" ] || targets+=(quillmark_result)
cmake --build "$build" --target "${targets[@]}"

exe=$build/quillmark/Quillmark.exe
args=()
# Wine's drive Z: is the Linux root, so an absolute Linux path has a Windows name as it is.
[ -z "$file" ] || args+=("Z:${file//\//\\}")

if [ -n "${DISPLAY:-}" ]; then
  exec "$loader" "$exe" "${args[@]}"
fi

xvfb_pid=""
display_file=$(mktemp)
cleanup() {
  # Let Wine's services end on their own before their display goes away.
  timeout 20 "$QM_WINESERVER" -w 2>/dev/null || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  rm -f "$display_file"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$display_file")"

shot=$PWD/$build/quillmark-$(date +%Y%m%d-%H%M%S).png
status=0
win_exe="Z:$PWD/$exe"
"$loader" "$build/tools/quillmark_result.exe" "Z:${shot//\//\\}" "${win_exe//\//\\}" "${args[@]}" || status=$?
[ -f "$shot" ] && echo "Screenshot: $shot"
exit "$status"
