#!/usr/bin/env bash
# A program that knows nothing of the trace gets one through KORVEL_TRACE:
# the example program against a fresh qrv-sim leaves a file with a record of
# every line it sent and every reply it read, appended, one line each.
set -euo pipefail
sim=$1 demo=$2
source "$(dirname "$0")/sim_on_free_port.sh" "$sim"
echo "earlier content" > "$out/trace.txt"
KORVEL_TRACE="$out/trace.txt" "$demo" "TCPIP0::127.0.0.1::${port}::SOCKET" > "$out/demo.txt"
cat "$out/trace.txt"
test "$(head -n 1 "$out/trace.txt")" = "earlier content"
stamp='^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{6}Z [0-9]+\.[0-9]{9} '
grep -Eq "${stamp}> [0-9]+ \"\\*IDN\\?\\\\r\" OK( \\([0-9A-F]{8}\\))?\$" "$out/trace.txt"
grep -Eq "${stamp}< [0-9]+ \"Valdring, QRV100-150.*\" OK( \\([0-9A-F]{8}\\))?\$" "$out/trace.txt"
# Every line but the first is a record.
test "$(tail -n +2 "$out/trace.txt" | grep -Evc "${stamp}[<>] [0-9]+ \".*\" (OK|TIMEOUT|LOST|ERROR)")" = 0
# Unset, no file appears and nothing is said.
"$demo" "TCPIP0::127.0.0.1::${port}::SOCKET" > /dev/null 2> "$out/err.txt"
test ! -s "$out/err.txt"
