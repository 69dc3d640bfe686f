#!/usr/bin/env bash
# The README's example program, built as plain C against korvel.h, works a
# freshly started qrv-sim and prints what it measures.
set -euo pipefail
sim=$1 demo=$2
out=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$out"' EXIT
"$sim" --port 0 > "$out/sim.txt" &
pid=$!
for _ in $(seq 100); do grep -q READY "$out/sim.txt" 2>/dev/null && break; sleep 0.05; done
port=$(sed -n 's/^TCP .*:\([0-9]*\)$/\1/p' "$out/sim.txt")
"$demo" "TCPIP0::127.0.0.1::${port}::SOCKET" > "$out/demo.txt"
cat "$out/demo.txt"
grep -q "^identity: Valdring, QRV100-150" "$out/demo.txt"
grep -q "^error queue: 0, No Error" "$out/demo.txt"
grep -q "^measured: 12.500 V, 1.250 A" "$out/demo.txt"
