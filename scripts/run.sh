#!/usr/bin/env bash
# Builds the front panel and the simulated supply, starts qrv-sim on
# 127.0.0.1:5025 (unless something already listens there) and runs the front
# panel. At its interface panel choose "LAN socket", host 127.0.0.1, port
# 5025 to work the simulated supply, or "No instrument" for the demonstration.
#
#   scripts/run.sh            run the front panel (needs a display)
#   scripts/run.sh --check    start it, check it comes up, close it again
#                             (for a machine without a display:
#                              xvfb-run -a scripts/run.sh --check)
#
# BUILD_DIR picks the build tree (default: build). The front panel's exit
# code is passed on.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

check=0
case "${1:-}" in
  "") ;;
  --check) check=1 ;;
  -h|--help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  *) echo "run.sh: unknown argument '$1' (try --help)" >&2; exit 2 ;;
esac

build=${BUILD_DIR:-build}
host=127.0.0.1
port=5025

scripts/deps.sh
cmake -S . -B "$build" > /dev/null
cmake --build "$build" -j2 --target doviraz qrv-sim

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  cat >&2 <<MSG
run.sh: built, but there is no display to show the front panel on (neither
DISPLAY nor WAYLAND_DISPLAY is set). Either
  - run it where a display is: a desktop session, or ssh -X for X forwarding, or
  - check that it starts under a virtual display:  xvfb-run -a scripts/run.sh --check
MSG
  exit 1
fi

listening() { (exec 3<>"/dev/tcp/$host/$port") 2>/dev/null; }

sim_pid=""
stop_sim() {
  if [[ -n "$sim_pid" ]]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
}
trap stop_sim EXIT
trap 'exit 130' INT TERM

if listening; then
  echo "run.sh: something already listens on $host:$port; using it as the supply"
else
  "$build/bin/qrv-sim" --host "$host" --port "$port" > /dev/null &
  sim_pid=$!
  for _ in $(seq 50); do
    listening && break
    kill -0 "$sim_pid" 2>/dev/null || { echo "run.sh: qrv-sim did not start" >&2; exit 1; }
    sleep 0.1
  done
  listening || { echo "run.sh: qrv-sim does not answer on $host:$port" >&2; exit 1; }
  echo "run.sh: qrv-sim listens on $host:$port (stopped when the front panel exits)"
fi
echo "run.sh: at the interface panel choose \"LAN socket\", host $host, port $port"

if [[ $check -eq 0 ]]; then
  status=0
  "$build/bin/doviraz" || status=$?
  exit "$status"
fi

# --check: the same start as above, then the front panel must have put its
# interface panel on the display (a missing platform plugin, font or form
# loader shows here) and still be up; then it is closed again.
title="DOVIRAZ – Connect to the power supply"
"$build/bin/doviraz" &
app_pid=$!
shown=0
for _ in $(seq 100); do
  kill -0 "$app_pid" 2>/dev/null || break
  if xwininfo -root -tree 2>/dev/null | grep -qF "\"$title\""; then shown=1; break; fi
  sleep 0.1
done
if [[ $shown -eq 1 ]] && kill -0 "$app_pid" 2>/dev/null; then
  kill "$app_pid"
  wait "$app_pid" 2>/dev/null || true
  echo "run.sh: check passed: the front panel started and showed its interface panel"
  exit 0
fi
if kill -0 "$app_pid" 2>/dev/null; then
  kill "$app_pid"
  wait "$app_pid" 2>/dev/null || true
  echo "run.sh: check failed: the front panel runs but showed no window titled \"$title\" within 10 s" >&2
  exit 1
fi
status=0
wait "$app_pid" || status=$?
echo "run.sh: check failed: the front panel ended at once with exit code $status" >&2
exit $(( status == 0 ? 1 : status ))
