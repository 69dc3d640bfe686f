#!/usr/bin/env bash
# Checks that every name of our own follows the house naming rules
# (.clang-tidy, README "Contributing") in each file a build tree compiles.
# Needs the tree configured with CMAKE_EXPORT_COMPILE_COMMANDS (the test
# command's own tree is); fails naming each place that differs.
set -euo pipefail
cd "$(dirname "$0")/.."
tree=${1:-build}

runner=$(command -v run-clang-tidy-14 || command -v run-clang-tidy || true)
tidy=$(command -v clang-tidy-14 || command -v clang-tidy || true)
if [[ -z $runner || -z $tidy ]]; then
  echo "names: clang-tidy is missing; scripts/deps.sh installs it" >&2
  exit 2
fi
if [[ ! -s $tree/compile_commands.json ]]; then
  echo "names: $tree/compile_commands.json is missing; configure with -DCMAKE_EXPORT_COMPILE_COMMANDS=ON" >&2
  exit 2
fi

# Only our sources; the build tree's generated files are Qt's.
if ! report=$("$runner" -clang-tidy-binary "$tidy" -p "$tree" -j "${JOBS:-2}" -quiet \
    -header-filter="$PWD/(app|bench|bridge|driver|examples|fuzz|platform|sim|tests|tools)/" \
    "$PWD/(app|bench|bridge|driver|examples|fuzz|platform|sim|tests|tools)/" 2>&1); then
  sed 's/\x1b\[[0-9;]*m//g' <<<"$report" | grep -E '(warning|error): ' | sort -u >&2
  echo "names: not in the house naming style (see README, Contributing)" >&2
  exit 1
fi
echo "names: every name in the house style"
