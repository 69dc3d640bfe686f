#!/usr/bin/env bash
# Benchmarks against peers, all measured in one run and written to
# build-bench/bench-results.md:
#   1. one query's round trip over loopback TCP: libkorvel against a raw
#      socket client (the floor) and pyvisa with the pyvisa-py back end;
#   2. the same over a pseudo-terminal (raw terminal client, pyvisa-py with
#      pyserial), and through qrv-sim's Prologix-compatible GPIB adapter face
#      (libkorvel on GPIB0::5::INSTR against a raw client making the same
#      adapter exchanges, the floor);
#   3. the front panel's CPU time and peak memory over 100 ticks of its main
#      timer, demonstration mode and live against qrv-sim, against a bare Qt
#      window shown as long;
#   4. the front panel's start-up against the bare window's;
#   5. one `korvel get volt` process against `python3 -c` with pyvisa-py;
#   6. one query's round trip over VXI-11: libkorvel and pyvisa-py against
#      liblxi (Debian's C client, the floor), same qrv-sim;
#   7. one repaint of the strip chart holding an hour of readings, against an
#      empty widget's repaint in the same run (the floor).
# Repetitions of the contenders are interleaved so that drift on a busy
# machine falls on all alike. Arguments go to the round-trip benchmark.
# Knobs: REPETITIONS (round trip, 30), PAIRED_ROUNDS (200), PANEL_TICKS (100), PANEL_RUNS (3),
# STARTUP_RUNS (9).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

# The peers (pyvisa-py with pyserial, run by Debian's own Python, as a
# python3 earlier on PATH may be another build without them) come with deps.sh.

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build build-bench -j2 --target query_roundtrip_bench bench-panel qrv-sim

out=build-bench/bench-results.md
roundtrip=build-bench/bench-roundtrip.md
panel=build-bench/bench-panel.md
load_before=$(uptime)

# The driver is measured with its traffic trace off, whatever the caller's environment says.
env -u KORVEL_TRACE QRV_SIM=build-bench/bin/qrv-sim BENCH_PYTHON=/usr/bin/python3 BENCH_REPORT="$roundtrip" \
  build-bench/bin/query_roundtrip_bench \
  --benchmark_repetitions="${REPETITIONS:-30}" --benchmark_min_time=0.05 \
  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true "$@"

build-bench/bin/bench-panel --ticks "${PANEL_TICKS:-100}" --runs "${PANEL_RUNS:-3}" \
  --startup-runs "${STARTUP_RUNS:-9}" --report "$panel" --child-log build-bench/bench-panel-children.log

load_after=$(uptime)
{
  echo "# Benchmark results"
  echo
  echo "Run $(date -u '+%Y-%m-%d %H:%M UTC') on $(nproc) cores ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')),"
  echo "commit $(git rev-parse --short HEAD 2>/dev/null || echo unknown), by \`scripts/bench.sh\`."
  echo "Load before: ${load_before#*load average: }; after: ${load_after#*load average: } (1, 5, 15 min)."
  echo
  echo "## Query round trip (\`*IDN?\` to qrv-sim, ${PAIRED_ROUNDS:-200} paired rounds, then ${REPETITIONS:-30} repetitions of each)"
  echo
  cat "$roundtrip"
  echo
  echo "\"raw client + lock + discard\": the raw client doing the duties the driver has for each query and nothing"
  echo "else (the exclusive lock as kvisa takes it uncontended: a compare-and-swap on a word of a lock file mapped"
  echo "shared, and a swap to release it; and the stale-input discard before the write). pyvisa-py: resource"
  echo "TCPIP0::127.0.0.1::<port>::SOCKET (TCP_NODELAY set as on the others) or"
  echo "ASRL<pty>::INSTR, read and write termination \"\\r\", batches timed inside Python; its CPU per exchange is the"
  echo "mean over its batches. CPU figures are the client process's only. libkorvel runs with its traffic trace"
  echo "off; \"trace callback on\" is the same session with a callback installed that only counts the bytes"
  echo "(what remains is the driver's price for a record: two clock reads, the masking copy, a shared lock)."
  echo "GPIB adapter: libkorvel opens GPIB0::5::INSTR with KORVEL_GPIB0=prologix:127.0.0.1:<port> naming qrv-sim's"
  echo "adapter face (--prologix-port); the floor is a raw TCP client that sets the adapter up once as kvisa does"
  echo "(++mode 1, ++auto 0, ++eoi 1, ++eos 3, ++eot_enable 1 with a marker byte) and then, per query, writes"
  echo "\"*IDN?\\n\", writes \"++read eoi\\n\" and reads up to the marker. pyvisa-py 0.5.1 (Debian's) has no"
  echo "adapter support, so that row has no peer."
  echo
  echo "## Front panel (QT_QPA_PLATFORM=offscreen)"
  echo
  cat "$panel"
} > "$out"
# ---- The korvel command-line tool: one query as a whole process ----------
# `korvel get volt` against `python3 -c` with pyvisa-py doing the same query,
# start-up included, against qrv-sim. Knob: CLI_RUNS (21).
cmake --build build-bench -j2 --target korvel_tool korvel qrv-sim
cli=build-bench/bench-cli.md
/usr/bin/python3 bench/cli_startup.py --korvel build-bench/bin/korvel --sim build-bench/bin/qrv-sim \
  --library build-bench/lib/libkorvel.so --runs "${CLI_RUNS:-21}" > "$cli"
{
  echo
  echo "## Command-line tool (one \`SOURCE:VOLTAGE?\` to qrv-sim over loopback TCP, process start to exit)"
  echo
  cat "$cli"
} >> "$out"
# ---- end of the command-line tool's block -----------------------------------

# ---- korvel-mqtt: 20 simulated supplies at 5 readings/s through mosquitto ----
# Its own build targets and its own section of the results; knobs BRIDGE_SUPPLIES (20), BRIDGE_RATE (5),
# BRIDGE_SECONDS (10), BRIDGE_SAMPLES (200).
cmake --build build-bench -j2 --target bridge_bench korvel-mqtt qrv-sim
bridge_report=build-bench/bench-bridge.md
QRV_SIM=build-bench/bin/qrv-sim build-bench/bin/bridge_bench --supplies "${BRIDGE_SUPPLIES:-20}" \
  --rate "${BRIDGE_RATE:-5}" --seconds "${BRIDGE_SECONDS:-10}" --samples "${BRIDGE_SAMPLES:-200}" \
  --report "$bridge_report" > /dev/null
{ echo; cat "$bridge_report"; } >> "$out"
# ---- end of korvel-mqtt ----

# ---- VXI-11: libkorvel, pyvisa-py and liblxi (the floor) -----------------
# Each client does VXI11_COUNT (2000) `*IDN?` exchanges with qrv-sim's VXI-11
# face, the three interleaved VXI11_RUNS (5) times; medians reported. All of
# them find the server through the portmapper on port 111 (liblxi knows no
# other), so the section is skipped when that port is held.
cmake --build build-bench -j2 --target vxi11_roundtrip korvel qrv-sim
vxi11_count=${VXI11_COUNT:-2000}
vxi11_runs=${VXI11_RUNS:-5}
vxi11_dir=$(mktemp -d)
build-bench/bin/qrv-sim --port 0 --vxi11 0 > "$vxi11_dir/sim.txt" 2> "$vxi11_dir/sim-err.txt" &
vxi11_sim=$!
for _ in $(seq 100); do grep -q READY "$vxi11_dir/sim.txt" 2>/dev/null && break; sleep 0.05; done
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
{
  echo
  echo "## Query round trip over VXI-11 (\`*IDN?\` to qrv-sim, inst0, $vxi11_count exchanges, median of $vxi11_runs interleaved runs)"
  echo
  if grep -q '^PORTMAP 127.0.0.1:111$' "$vxi11_dir/sim.txt"; then
    for run in $(seq "$vxi11_runs"); do
      env -u KORVEL_TRACE build-bench/bin/vxi11_roundtrip korvel TCPIP0::127.0.0.1::inst0::INSTR "$vxi11_count" >> "$vxi11_dir/korvel"
      /usr/bin/python3 bench/vxi11_pyvisa.py TCPIP0::127.0.0.1::inst0::INSTR "$vxi11_count" >> "$vxi11_dir/pyvisa"
      build-bench/bin/vxi11_roundtrip lxi 127.0.0.1 "$vxi11_count" >> "$vxi11_dir/lxi"
    done
    floor=$(cut -d' ' -f1 "$vxi11_dir/lxi" | median)
    echo "| client | exchanges/s | client CPU per exchange (µs) | rate against liblxi |"
    echo "|---|---|---|---|"
    for client in lxi korvel pyvisa; do
      rate=$(cut -d' ' -f1 "$vxi11_dir/$client" | median)
      cpu=$(cut -d' ' -f2 "$vxi11_dir/$client" | median)
      case $client in
        lxi) name="liblxi 1.18 (send + receive), the floor" ;;
        korvel) name="libkorvel (KORVEL_idQuery: lock, device_lock, write, read, device_unlock)" ;;
        pyvisa) name="pyvisa-py 0.5.1 (query)" ;;
      esac
      echo "| $name | $rate | $cpu | $(awk -v a="$rate" -v b="$floor" 'BEGIN { printf "%.2f", a / b }') |"
    done
    echo
    echo "libkorvel's exchange is four RPCs (device_lock, device_write, device_read, device_unlock): every driver"
    echo "transaction takes the instrument's lock so that programs on other hosts are kept out; the other two"
    echo "clients make two."
  else
    echo "Skipped: port 111 is held by another program (qrv-sim: $(cat "$vxi11_dir/sim-err.txt"))."
  fi
} >> "$out"
kill "$vxi11_sim" 2>/dev/null || true
rm -rf "$vxi11_dir"
# ---- end of VXI-11 ----

# ---- The strip chart's repaint against an empty widget's ------------------
# Knob: CHART_ROUNDS (2000 repaints per time window).
cmake --build build-bench -j2 --target bench-chart-repaint
chart=build-bench/bench-chart.md
QT_QPA_PLATFORM=offscreen build-bench/bin/bench-chart-repaint --points "${CHART_ROUNDS:-2000}" --report "$chart" > /dev/null
{
  echo
  echo "## Strip chart repaint (offscreen, the window's thread)"
  echo
  cat "$chart"
} >> "$out"
# ---- end of the strip chart ----

# Sequence steps' start lateness at the supply against a bare loop (knobs SEQUENCE_STEPS, SEQUENCE_STEP_SECONDS).
cmake --build build-bench -j2 --target sequence_lateness qrv-sim && { echo; QRV_SIM=build-bench/bin/qrv-sim build-bench/bin/sequence_lateness --steps "${SEQUENCE_STEPS:-200}" --step-seconds "${SEQUENCE_STEP_SECONDS:-0.05}"; } >> "$out"

echo
cat "$out"
echo
echo "bench: results in $out"
