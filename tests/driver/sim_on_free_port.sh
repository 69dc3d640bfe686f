# Sourced by the driver's shell tests: starts qrv-sim ($1) on a free loopback
# port, sets `out` (a scratch folder removed on exit), `pid` and `port`.
out=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$out"' EXIT
"$1" --port 0 > "$out/sim.txt" &
pid=$!
for _ in $(seq 100); do grep -q READY "$out/sim.txt" 2>/dev/null && break; sleep 0.05; done
port=$(sed -n 's/^TCP .*:\([0-9]*\)$/\1/p' "$out/sim.txt")
