#!/usr/bin/env bash
# Builds everything and runs every test: the house style's layout check,
# the normal build (warnings are errors) and its naming check, then the whole suite again under address and undefined-behaviour
# sanitizers in a second build tree and under the race detector in a third,
# then a bounded run of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

jobs=${JOBS:-2}
scripts/format.sh --check

start=$SECONDS
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DDOVIRAZ_WERROR=ON > /dev/null
cmake --build build -j"$jobs"
(cd build && ctest -j"$jobs" --output-on-failure --timeout 300)
echo "test: normal build and tests took $((SECONDS - start)) s"

start=$SECONDS
JOBS=$jobs scripts/names.sh build
echo "test: naming check took $((SECONDS - start)) s"

start=$SECONDS
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DDOVIRAZ_SANITIZE=ON -DDOVIRAZ_BENCH=OFF -DDOVIRAZ_WERROR=ON > /dev/null
cmake --build build-asan -j"$jobs"
(cd build-asan &&
 ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
 LSAN_OPTIONS="suppressions=$PWD/../tests/sanitizers/lsan.supp:print_suppressions=0" \
 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
 ctest -j"$jobs" --output-on-failure --timeout 300)
echo "test: sanitizer build and tests took $((SECONDS - start)) s"

# The race detector over every test: the front panel's logic and the window
# run on two threads, the bridge runs a worker per supply, and the driver is
# used from several threads and processes at once. GCC's ThreadSanitizer, as
# for the other trees (see tests/sanitizers/tsan.supp for what Qt needs).
start=$SECONDS
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDOVIRAZ_TSAN=ON -DDOVIRAZ_BENCH=OFF -DDOVIRAZ_WERROR=ON > /dev/null
cmake --build build-tsan -j"$jobs"
(cd build-tsan &&
 TSAN_OPTIONS="suppressions=$PWD/../tests/sanitizers/tsan.supp:halt_on_error=1:second_deadlock_stack=1" \
 ctest -j"$jobs" --output-on-failure --timeout 600)
echo "test: race-detector build and tests took $((SECONDS - start)) s"

if [[ -x scripts/fuzz.sh ]]; then
  start=$SECONDS
  scripts/fuzz.sh "${FUZZ_SECONDS:-60}"
  echo "test: fuzz runs took $((SECONDS - start)) s"
fi
echo "all tests passed"
