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
# The build's output only when it did something (or failed), and apart from the result lines.
if ! built=$(cmake --build "$build" --target "${targets[@]}" 2>&1); then
  printf '%s\n' "$built" >&2
  exit 1
fi
[ "$built" = "ninja: no work to do." ] || printf '%s\n' "$built" >&2

exe=$build/quillmark/Quillmark.exe
args=()
# Wine's drive Z: is the Linux root, so an absolute Linux path has a Windows name as it is.
[ -z "$file" ] || args+=("Z:${file//\//\\}")

if [ -n "${DISPLAY:-}" ]; then
  exec "$loader" "$exe" "${args[@]}"
fi

QM_XVFB_PID=""
cleanup() {
  # Let Wine's services end on their own before their display goes away.
  timeout 20 "$QM_WINESERVER" -w 2>/dev/null || true
  [ -z "$QM_XVFB_PID" ] || kill "$QM_XVFB_PID" 2>/dev/null || true
}
trap cleanup EXIT
qm_virtual_display

shot=$PWD/$build/quillmark-$(date +%Y%m%d-%H%M%S).png
status=0
win_exe="Z:$PWD/$exe"
"$loader" "$build/tools/quillmark_result.exe" "Z:${shot//\//\\}" "${win_exe//\//\\}" "${args[@]}" || status=$?
[ -f "$shot" ] && echo "Screenshot: $shot"
exit "$status"
