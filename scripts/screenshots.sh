#!/usr/bin/env bash
# Screenshots of the running front panel: the interface panel, the main panel
# in demonstration mode, and live against qrv-sim (12.5 V into 10 ohm with the
# output on, after a full reading cycle), written as PNG files; then every
# dialog and popup over the main panel as the screen shows it under openbox,
# window frames and placement included.
#
#   scripts/screenshots.sh [output folder]        (default: screenshots/)
#
# BUILD_DIR picks the build tree (default: build). Runs under xvfb-run, so no
# display is needed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$top/screenshots}
build=${BUILD_DIR:-$top/build}

cmake -S "$top" -B "$build" > /dev/null
cmake --build "$build" -j2 --target dvz-screenshots dvz-dialog-screenshots qrv-sim > /dev/null

mkdir -p "$out"
QRV_SIM="$build/bin/qrv-sim" DOVIRAZ_PANELS="$top/panels" \
  xvfb-run -a -s "-screen 0 1600x1200x24" "$build/tests/app/dvz-screenshots" "$out"
# The dialogs on a common laptop screen (1280x800); the main panel once more
# on the other common one (1366x768).
DOVIRAZ_PANELS="$top/panels" \
  xvfb-run -a -s "-screen 0 1280x800x24" \
  sh -c 'openbox >/dev/null 2>&1 & sleep 1; exec "$0" "$1"' "$build/tests/app/dvz-dialog-screenshots" "$out"
small=$(mktemp -d)
trap 'rm -rf "$small"' EXIT
DOVIRAZ_PANELS="$top/panels" \
  xvfb-run -a -s "-screen 0 1366x768x24" \
  sh -c 'openbox >/dev/null 2>&1 & sleep 1; exec "$0" "$1"' "$build/tests/app/dvz-dialog-screenshots" "$small" > /dev/null
cp "$small/main-panel.png" "$out/main-panel-1366x768.png"
