#!/bin/sh
# Renders every panel file (panels/*.uir) to PNG with stand-in callbacks, and
# the main panel with each dialog over it, for looking at layouts without the
# application or an instrument.
#
#   scripts/screenshot-panels.sh [output folder]        (default: screenshots/)
#
# BUILD_DIR picks the build tree (default: build-shots, configured here if
# needed). With a display server absent the offscreen platform is used;
# XVFB=1 renders under xvfb-run instead.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-screenshots}
build=${BUILD_DIR:-$top/build-shots}

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$top" -B "$build" -DDOVIRAZ_TESTS=OFF -DDOVIRAZ_BENCH=OFF >/dev/null
fi
cmake --build "$build" -j2 --target panel-shots >/dev/null

tool="$build/bin/panel-shots"
if [ "${XVFB:-0}" = 1 ]; then
    xvfb-run -a "$tool" "$top/panels" "$out"
else
    QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$tool" "$top/panels" "$out" 2>/dev/null
fi
