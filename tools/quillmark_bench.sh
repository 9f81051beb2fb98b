#!/usr/bin/env bash
# Builds quillmark_bench for both Windows builds and runs each under its own Wine loader: the
# window's check of a 4 GiB file beside the bare file pass, and the repaints per check. Without a
# display it starts a virtual one. Usage: tools/quillmark_bench.sh [FILE]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/wine-env.sh
qm_wineprefix
args=()
[ $# -eq 0 ] || args+=("Z:$(realpath -m -- "$1" | tr / '\\')")

QM_XVFB_PID=""
cleanup() {
  "$QM_WINESERVER" -k 2>/dev/null || true
  [ -z "$QM_XVFB_PID" ] || kill "$QM_XVFB_PID" 2>/dev/null || true
}
trap cleanup EXIT
[ -n "${DISPLAY:-}" ] || qm_virtual_display
# Wine's services, started now with their output elsewhere, would otherwise hold a pipe on this
# script's output open after the benchmark ends.
"$QM_WINE" cmd /c exit >/dev/null 2>&1 </dev/null || true

for build in x86_64:/usr/lib/wine/wine64 i686:/usr/lib/wine/wine; do
  preset=mingw-${build%%:*}
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target quillmark_bench >/dev/null
  echo "== $preset"
  "${build#*:}" "build/$preset/tools/quillmark_bench.exe" "${args[@]}"
done
