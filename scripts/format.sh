#!/usr/bin/env bash
# Applies the house style (.clang-format) to every C and C++ source of the
# tree, or with --check changes nothing and fails, naming each file that
# differs. The test command runs the check first, so a change in another
# style is caught before anything is built.
set -euo pipefail
cd "$(dirname "$0")/.."

# One version formats the same way everywhere; Debian 12 ships 14.
formatter=$(command -v clang-format-14 || command -v clang-format || true)
if [[ -z $formatter ]]; then
  echo "format: clang-format is missing; scripts/deps.sh installs it" >&2
  exit 2
fi

mapfile -d '' sources < <(find app bench bridge driver examples fuzz platform python sim tests tools \
  -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) -not -path 'fuzz/corpus/*' -print0 | sort -z)

if [[ ${1:-} == --check ]]; then
  # One run over all files; each complaint starts with its file's name.
  if ! report=$("$formatter" --dry-run --Werror "${sources[@]}" 2>&1); then
    echo "format: not in the house style (scripts/format.sh mends them):" >&2
    grep -oE '^[^:]+:[0-9]+:[0-9]+: error' <<<"$report" | cut -d: -f1 | sort -u | sed 's/^/  /' >&2
    exit 1
  fi
  echo "format: ${#sources[@]} files in the house style"
else
  "$formatter" -i "${sources[@]}"
fi
