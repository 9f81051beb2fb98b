#!/usr/bin/env bash
# Fails unless docs/tree.md names every file git would commit now, in one line of output. A name
# in backquotes counts for the folder whose section it is in ("## `folder/`: ..."), as a path from
# that folder or as a bare file name, and may be a pattern (`Name.*`); before the first folder's
# section it is a path from the top.
set -euo pipefail
cd "$(dirname "$0")/.."
map=docs/tree.md

sections=() names=()
section=""
while IFS= read -r line; do
  if [[ $line =~ ^##\ [^\`]*\`([^\`]*/)\` ]]; then
    section=${BASH_REMATCH[1]}
    continue
  fi
  while [[ $line =~ \`([^\`]+)\`(.*) ]]; do
    sections+=("$section")
    names+=("${BASH_REMATCH[1]}")
    line=${BASH_REMATCH[2]}
  done
done <"$map"

missing=() count=0
while IFS= read -r f; do
  [ -e "$f" ] || continue  # deleted but not yet committed
  count=$((count + 1))
  found=""
  for i in "${!names[@]}"; do
    s=${sections[$i]} n=${names[$i]}
    if [ -z "$s" ]; then
      # shellcheck disable=SC2053  # the name is a pattern
      [[ $f == $n ]] && found=1 && break
    elif [[ $f == "$s"* ]]; then
      # shellcheck disable=SC2053
      [[ ${f#"$s"} == $n || ${f##*/} == $n ]] && found=1 && break
    fi
  done
  [ -n "$found" ] || missing+=("$f")
done < <(git ls-files --cached --others --exclude-standard)

if [ ${#missing[@]} -gt 0 ]; then
  echo "tree map: $map names none of: ${missing[*]}"
  exit 1
fi
echo "tree map: $map names all $count files"
