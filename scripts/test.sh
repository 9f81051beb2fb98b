#!/usr/bin/env bash
# Checks that docs/tree.md names every file and that every C++ file follows .clang-format; builds everything (Linux with sanitizers, Linux
# release with benchmarks, the fuzzers, Windows x86_64 and i686) and runs all tests: native ones
# directly, Windows ones under Wine on a virtual display of their own; then makes the release zip
# and checks that a second build from another folder gives the same bytes.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/tree-check.sh
scripts/format-check.sh

presets=(native-debug native-release fuzz fuzz-fast mingw-x86_64 mingw-i686)
for p in "${presets[@]}"; do
  echo "== build $p"
  cmake --preset "$p" >/dev/null
  cmake --build --preset "$p"
done

. scripts/wine-env.sh
QM_XVFB_PID=""
cleanup() {
  "$QM_WINESERVER" -k 2>/dev/null || true
  [ -z "$QM_XVFB_PID" ] || kill "$QM_XVFB_PID" 2>/dev/null || true
}
trap cleanup EXIT
# Our own display even on a desktop, so test windows never land on the user's screen.
qm_virtual_display
# A server that stays up makes each Wine start ~0.2 s instead of ~1.5 s.
"$QM_WINESERVER" -p
# Start Wine's services now: started by the first test, they would hold CTest's output pipe open
# for as long as the server lives, and CTest would wait for them forever.
"$QM_WINE" cmd /c exit >/dev/null 2>&1 </dev/null || true

echo "== test native-debug"
ctest --preset native-debug -j2
# One run after the other, never together: both builds' start-up tests rewrite the same
# HKEY_LOCAL_MACHINE entries through the one server.
echo "== test mingw-x86_64 (under Wine)"
ctest --preset mingw-x86_64
if qm_wine32_works; then
  echo "== test mingw-i686 (under Wine's 32-bit loader)"
  ctest --preset mingw-i686
else
  echo "== test mingw-i686: this machine cannot run 32-bit programs, so only the checks of the built files run"
  ctest --preset mingw-i686 -L static
fi

echo "== package, and build it again elsewhere"
cmake --build --preset mingw-i686 --target package
scripts/reproducible.sh

# Each fuzzer explores in the build without sanitizers, where a run costs a fraction of what the
# AddressSanitizer build's fresh mappings cost it; then every input it kept, and every seed, runs
# again in the build with AddressSanitizer and UndefinedBehaviorSanitizer.
fuzz=build/fuzz/fuzz
fast=build/fuzz-fast/fuzz
"$fuzz/delzss_seeds" "$fuzz/seeds"
fuzz_for() {  # name, seconds, corpus folder
  local name=$1 seconds=$2 corpus=$fuzz/$3
  mkdir -p "$corpus"
  if ! "$fast/$name" -max_total_time="$seconds" "$corpus" "$fuzz/seeds" >"$fuzz/$name.log" 2>&1; then
    tail -n 60 "$fuzz/$name.log"
    exit 1
  fi
  tail -n 1 "$fuzz/$name.log"
  if ! "$fuzz/$name" -runs=0 "$corpus" "$fuzz/seeds" >"$fuzz/$name-replay.log" 2>&1; then
    tail -n 60 "$fuzz/$name-replay.log"
    exit 1
  fi
  echo "$(ls "$corpus" | wc -l) kept inputs and the seeds replayed under AddressSanitizer and UndefinedBehaviorSanitizer"
}

echo "== fuzz the decoder (45 s, seeds from the test encoder)"
fuzz_for delzss_fuzz 45 corpus

echo "== fuzz the encoder (30 s, round trips through the decoder)"
fuzz_for enlzss_fuzz 30 enlzss_corpus
