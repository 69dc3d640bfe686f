#!/usr/bin/env bash
# A program that knows nothing of the trace gets one through KORVEL_TRACE:
# the example program against a fresh qrv-sim leaves a file with a record of
# every line it sent and every reply it read, appended, one line each.
# Loading the library never waits on the trace (a FIFO that nobody reads),
# and a trace that cannot be opened or written is said once while the
# program goes on.
set -euo pipefail
sim=$1 demo=$2 program=$3
source "$(dirname "$0")/sim_on_free_port.sh" "$sim"
resource="TCPIP0::127.0.0.1::${port}::SOCKET"
echo "earlier content" > "$out/trace.txt"
KORVEL_TRACE="$out/trace.txt" "$demo" "$resource" > "$out/demo.txt"
cat "$out/trace.txt"
test "$(head -n 1 "$out/trace.txt")" = "earlier content"
stamp='^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{6}Z [0-9]+\.[0-9]{9} '
grep -Eq "${stamp}> [0-9]+ \"\\*IDN\\?\\\\r\" OK( \\([0-9A-F]{8}\\))?\$" "$out/trace.txt"
grep -Eq "${stamp}< [0-9]+ \"Valdring, QRV100-150.*\" OK( \\([0-9A-F]{8}\\))?\$" "$out/trace.txt"
# Every line but the first is a record.
test "$(tail -n +2 "$out/trace.txt" | grep -Evc "${stamp}[<>] [0-9]+ \".*\" (OK|TIMEOUT|LOST|ERROR)")" = 0
# Unset, no file appears and nothing is said.
"$demo" "$resource" > /dev/null 2> "$out/err.txt"
test ! -s "$out/err.txt"

fail() { echo "trace_file_test: $*" >&2; exit 1; }
# The program must end by itself; a bound turns a hang into a failure.
bounded() { timeout --kill-after=2 20 "$@"; }
# Exactly one line of standard error, naming the trace and saying `why`.
said_once() {
  local why=$1
  cat "$out/err.txt" >&2
  test "$(wc -l < "$out/err.txt")" = 1 || fail "expected one line on standard error"
  grep -q "${why} the trace file named by KORVEL_TRACE" "$out/err.txt" || fail "standard error does not say '${why}'"
}
identity_printed() { grep -q "^Valdring, QRV100-150" "$out/program.txt" || fail "no identity printed"; }

# A FIFO with no reader: the program starts, says so once, and works.
mkfifo "$out/fifo"
KORVEL_TRACE="$out/fifo" bounded "$program" "$resource" <<< go > "$out/program.txt" 2> "$out/err.txt" ||
  fail "a FIFO with no reader: status $?"
said_once "cannot open"
identity_printed

# A trace the file system refuses to store: said once, the program goes on.
KORVEL_TRACE=/dev/full bounded "$program" "$resource" <<< go > "$out/program.txt" 2> "$out/err.txt" ||
  fail "a full device: status $?"
said_once "cannot write"
identity_printed

# A FIFO with a reader gets the records. The test's own descriptor is the
# reader (read and write, so opening it does not wait); a line of its own
# after the program's marks the end.
exec 3<> "$out/fifo"
(exec 3<&-; KORVEL_TRACE="$out/fifo" bounded "$program" "$resource" <<< go > "$out/program.txt" 2> "$out/err.txt") ||
  fail "a FIFO with a reader: status $?"
test ! -s "$out/err.txt" || fail "a FIFO with a reader: $(cat "$out/err.txt")"
echo "end of trace" >&3
bounded sed '/^end of trace$/q' <&3 > "$out/fifo-trace.txt"
exec 3<&-
grep -Eq "${stamp}< [0-9]+ \"Valdring, QRV100-150.*\" OK" "$out/fifo-trace.txt" || fail "no records through the FIFO"

# Its reader goes away after the library opened the FIFO: the first record
# finds no reader, which is said once, and the program is not killed. The
# program's standard input and output are FIFOs too, held open here (read
# and write) so that no open waits: "ready" comes once it is loaded, "go"
# lets it talk.
mkfifo "$out/to-program" "$out/from-program"
exec 3<> "$out/fifo" 5<> "$out/to-program" 6<> "$out/from-program"
(exec 3<&- 5<&- 6<&-; KORVEL_TRACE="$out/fifo" exec "$program" "$resource" \
  < "$out/to-program" > "$out/from-program" 2> "$out/err.txt") &
program_pid=$!
read -r -t 20 ready <&6 || fail "the program did not start"
test "$ready" = ready
exec 3<&-
echo go >&5
read -r -t 20 identity <&6 || fail "the reader gone: no identity printed"
status=0
wait "$program_pid" || status=$?
exec 5<&- 6<&-
test "$status" = 0 || fail "the reader gone: status $status"
said_once "cannot write"
case "$identity" in Valdring,\ QRV100-150*) ;; *) fail "the reader gone: printed '$identity'" ;; esac
