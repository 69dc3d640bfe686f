#!/usr/bin/env bash
# The front panel judged from outside the program, at the two common laptop
# screens (1280x800 and 1366x768): under Xvfb with openbox and a session bus,
# scripts/window_check.py reads the window through the accessibility bus
# (AT-SPI), the window manager's frames and the screen's pixels, against a
# live qrv-sim. See its header for the checks.
#
#   scripts/window-check.sh [folder for the screen grabs]   (default: a temporary one)
#
# BUILD_DIR picks the build tree (default: build). Exit code 0 when every
# check passed at both sizes.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
keep=${1:-}
grabs=${keep:-$(mktemp -d)}
[[ -n "$keep" ]] || trap 'rm -rf "$grabs"' EXIT

cmake --build "$build" -j2 --target doviraz qrv-sim > /dev/null

status=0
for size in 1280x800 1366x768; do
  echo "window-check: $size"
  # The session bus, the accessibility bus it activates, openbox and the
  # program all live and die with this one display.
  xvfb-run -a -s "-screen 0 ${size}x24" dbus-run-session -- sh -c '
    openbox >/dev/null 2>&1 & wm=$!
    sleep 1
    /usr/bin/python3 "$0" "$1" "$2" "$3" "$4"; rc=$?
    kill $wm 2>/dev/null
    exit $rc' "$top/scripts/window_check.py" "$build" "$top/panels" "$size" "$grabs" 2>&1 | grep -v "^SpiRegistry daemon\|dbus-daemon"
  [[ ${PIPESTATUS[0]} -eq 0 ]] || status=1
done
exit $status
