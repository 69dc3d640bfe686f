#!/usr/bin/env bash
# A small fleet on this machine: a mosquitto broker on loopback, three
# simulated supplies (qrv-sim), and korvel-mqtt putting them on the broker.
# Shows the readings, link states and errors with mosquitto_sub until Ctrl-C,
# then stops everything it started.
#
#   scripts/fleet.sh
#
# Meanwhile, from another terminal (the port is printed at the start):
#   mosquitto_pub -p 18830 -t homie/fleet/psu2/volt/set -m 12.5
#   mosquitto_sub -p 18830 -v -t 'homie/fleet/#'          # everything, retained state first
#
# Knobs: BUILD_DIR (build), FLEET_PORT (18830, the broker; Debian's own broker
# service may hold 1883), FLEET_SIM_PORT (5031: supplies on 5031, 5032, 5033).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

case "${1:-}" in
  "") ;;
  -h|--help) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  *) echo "fleet.sh: unknown argument '$1' (try --help)" >&2; exit 2 ;;
esac

build=${BUILD_DIR:-build}
host=127.0.0.1
broker_port=${FLEET_PORT:-18830}
sim_port=${FLEET_SIM_PORT:-5031}

scripts/deps.sh
cmake -S . -B "$build" > /dev/null
cmake --build "$build" -j2 --target korvel-mqtt qrv-sim

work=$(mktemp -d /tmp/korvel-fleet-XXXXXX)
pids=()
stop_all() {
  # Only what this script started, newest first: the bridge says goodbye to a live broker.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap stop_all EXIT
trap 'exit 130' INT TERM

listening() { (exec 3<>"/dev/tcp/$host/$1") 2>/dev/null; }
wait_listening() {
  for _ in $(seq 100); do
    listening "$1" && return 0
    sleep 0.05
  done
  echo "fleet.sh: nothing came up on $host:$1 (see $work)" >&2
  return 1
}

for port in "$broker_port" $((sim_port)) $((sim_port + 1)) $((sim_port + 2)); do
  if listening "$port"; then
    echo "fleet.sh: $host:$port is already taken; choose others with FLEET_PORT / FLEET_SIM_PORT" >&2
    exit 1
  fi
done

printf 'listener %s %s\nallow_anonymous true\n' "$broker_port" "$host" > "$work/mosquitto.conf"
/usr/sbin/mosquitto -c "$work/mosquitto.conf" > "$work/mosquitto.log" 2>&1 &
pids+=($!)
wait_listening "$broker_port"

cat > "$work/korvel-mqtt.toml" <<TOML
[broker]
host = "$host"
port = $broker_port
client-id = "korvel-fleet"

[bridge]
id = "fleet"
name = "Three simulated supplies"
TOML
for n in 1 2 3; do
  port=$((sim_port + n - 1))
  "$build/bin/qrv-sim" --host "$host" --port "$port" --load $((n * 5)) > "$work/qrv-sim-$n.log" 2>&1 &
  pids+=($!)
  wait_listening "$port"
  cat >> "$work/korvel-mqtt.toml" <<TOML

[[supply]]
id = "psu$n"
name = "Simulated supply $n"
resource = "TCPIP0::$host::$port::SOCKET"
interval = 0.5
[supply.limits]
voltage = 30.0
TOML
done

"$build/bin/korvel-mqtt" --config "$work/korvel-mqtt.toml" &
pids+=($!)

# Something to watch: each supply on, at its own voltage, into its own load.
for n in 1 2 3; do
  mosquitto_pub -h "$host" -p "$broker_port" -t "homie/fleet/psu$n/volt/set" -m $((n * 4))
  mosquitto_pub -h "$host" -p "$broker_port" -t "homie/fleet/psu$n/output/set" -m true
done

echo "fleet.sh: broker on $host:$broker_port, supplies on ports $sim_port-$((sim_port + 2)); Ctrl-C stops all"
echo "fleet.sh: try  mosquitto_pub -p $broker_port -t homie/fleet/psu2/volt/set -m 12.5"
mosquitto_sub -h "$host" -p "$broker_port" -v \
  -t 'homie/fleet/$state' -t 'homie/fleet/+/link' -t 'homie/fleet/+/error' \
  -t 'homie/fleet/+/meas-volt' -t 'homie/fleet/+/meas-curr' -t 'homie/fleet/+/mode' -t 'homie/fleet/+/output'
