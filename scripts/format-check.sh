#!/usr/bin/env bash
# Fails unless every C++ file git would commit now follows the checked-in .clang-format, in one
# line of output: the files that break it, or how many are clean.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h' '*.inc' |
  while IFS= read -r f; do [ -e "$f" ] && echo "$f"; done)
# One run over all of them; each deviation is a warning that starts with its file's name.
mapfile -t broken < <(clang-format --dry-run "${files[@]}" 2>&1 | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning:.*/\1/p' | sort -u)
if [ ${#broken[@]} -gt 0 ]; then
  echo "clang-format: these break .clang-format (run clang-format -i on them): ${broken[*]}"
  exit 1
fi
echo "clang-format: all ${#files[@]} C++ files follow .clang-format"
