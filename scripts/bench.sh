#!/usr/bin/env bash
# Measures the driver's query round trip against a raw socket client, both
# talking to the same qrv-sim in the same run, and prints the median ratio.
# Repetitions of the two are interleaved so that drift on a busy machine
# falls on both alike.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DDOVIRAZ_WITH_PANEL=OFF > /dev/null
cmake --build build-bench -j2 --target query_roundtrip_bench qrv-sim
QRV_SIM=build-bench/bin/qrv-sim build-bench/bin/query_roundtrip_bench \
  --benchmark_repetitions="${REPETITIONS:-30}" --benchmark_min_time=0.05 \
  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true "$@"
