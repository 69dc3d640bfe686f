#!/usr/bin/env bash
# The README's example program, built as plain C against korvel.h, works a
# freshly started qrv-sim and prints what it measures.
set -euo pipefail
sim=$1 demo=$2
source "$(dirname "$0")/sim_on_free_port.sh" "$sim"
"$demo" "TCPIP0::127.0.0.1::${port}::SOCKET" > "$out/demo.txt"
cat "$out/demo.txt"
grep -q "^identity: Valdring, QRV100-150" "$out/demo.txt"
grep -q "^error queue: 0, No Error" "$out/demo.txt"
grep -q "^measured: 12.500 V, 1.250 A" "$out/demo.txt"
