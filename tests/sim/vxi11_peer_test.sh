#!/usr/bin/env bash
# qrv-sim's VXI-11 face, checked by a client nobody here wrote: Debian's
# pyvisa-py (its TCPIP INSTR session) or lxi-tools (`lxi scpi`). Each asks
# *IDN?, sets a voltage and reads it back, then the simulator's line log shows
# exactly the lines it sent. Both find the server through the portmapper on
# port 111, so these tests hold a CTest resource lock on it.
#   vxi11_peer_test.sh QRV_SIM pyvisa|lxi
# Exits 77 (skipped) when port 111 is held by someone else or the client is
# not installed.
set -euo pipefail
sim=$1 client=$2
out=$(mktemp -d)
pid=
trap '[[ -n "$pid" ]] && kill "$pid" 2>/dev/null; rm -rf "$out"' EXIT

case "$client" in
  pyvisa) /usr/bin/python3 -c 'import pyvisa_py' 2>/dev/null || { echo "SKIP: no python3-pyvisa-py"; exit 77; } ;;
  lxi) command -v lxi > /dev/null || { echo "SKIP: no lxi-tools"; exit 77; } ;;
  *) echo "unknown client $client" >&2; exit 2 ;;
esac

"$sim" --port 0 --vxi11 0 > "$out/sim.txt" 2> "$out/sim-err.txt" &
pid=$!
for _ in $(seq 100); do grep -q READY "$out/sim.txt" 2>/dev/null && break; sleep 0.05; done
grep -q READY "$out/sim.txt" || { cat "$out/sim.txt" "$out/sim-err.txt"; exit 1; }
if ! grep -q '^PORTMAP 127.0.0.1:111$' "$out/sim.txt"; then
  echo "SKIP: port 111 is held by another program:"; cat "$out/sim-err.txt"; exit 77
fi
port=$(sed -n 's/^TCP .*:\([0-9]*\)$/\1/p' "$out/sim.txt")

# The simulator's line log, on its control connection: the record count,
# then one escaped record per line.
log_records() {
  local line count
  exec 3<>"/dev/tcp/127.0.0.1/$port"
  printf 'SIM:CONTROL\nSIM:LOG?\n' >&3
  read -r -t 5 line <&3  # OK
  read -r -t 5 count <&3
  echo "$count"
  for _ in $(seq "$count"); do read -r -t 5 line <&3; echo "$line"; done
  exec 3>&-
}

case "$client" in
  pyvisa)
    /usr/bin/python3 - > "$out/client.txt" <<'PY'
import pyvisa
rm = pyvisa.ResourceManager("@py")
supply = rm.open_resource("TCPIP::127.0.0.1::INSTR")
supply.timeout = 5000
supply.read_termination = "\r"
supply.write_termination = "\n"
print(supply.query("*IDN?"))
supply.write("VOLT 12.5")
print(supply.query("VOLT?"))
supply.close()
rm.close()
PY
    ;;
  lxi)
    {
      timeout 20 lxi scpi -a 127.0.0.1 '*IDN?'; echo
      timeout 20 lxi scpi -a 127.0.0.1 'VOLT 12.5'
      timeout 20 lxi scpi -a 127.0.0.1 'VOLT?'; echo
    } | tr -d '\r' > "$out/client.txt"
    ;;
esac
cat "$out/client.txt"
grep -qx 'Valdring, QRV100-150, SN123456, 1.01, 1.01' "$out/client.txt"
grep -qx '+1.25000E+01' "$out/client.txt"

log_records > "$out/log.txt"
cat "$out/log.txt"
# Each line arrived whole and alone, ended once.
diff <(printf '3\n*IDN?\\n\nVOLT 12.5\\n\nVOLT?\\n\n') "$out/log.txt"
