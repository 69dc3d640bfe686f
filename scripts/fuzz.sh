#!/usr/bin/env bash
# Builds the libFuzzer targets under fuzz/ and runs each for a bounded time
# (default 60 s, or the first argument), two at a time. Each run starts from
# a scratch copy of the target's seed corpus, so the committed seeds never
# grow from a run. Exits non-zero when any target found a crash, a leak, a
# timeout or ran out of memory, and names the reproducer.
#
#   scripts/fuzz.sh [seconds-per-target]
#   build-fuzz/bin/<target> <reproducer>     replays one finding
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
[[ "$seconds" =~ ^[1-9][0-9]*$ ]] || { echo "fuzz: seconds must be a positive integer" >&2; exit 2; }
targets=(fuzz_reply_conversions fuzz_resource_name fuzz_read_path fuzz_adapter_stream fuzz_sim_parser
         fuzz_vxi11_replies fuzz_profile_reader)

scripts/deps.sh < /dev/null
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDOVIRAZ_FUZZ=ON \
  -DDOVIRAZ_WITH_PANEL=OFF -DDOVIRAZ_TESTS=OFF -DDOVIRAZ_BENCH=OFF -DDOVIRAZ_WERROR=ON > /dev/null
cmake --build build-fuzz -j2 --target "${targets[@]}"

run_dir=build-fuzz/fuzz-run
rm -rf "$run_dir"
mkdir -p "$run_dir"

# A line of qrv-sim's input reaches its overlong-line rule only past 4096 bytes.
max_len() {
  case "$1" in
    fuzz_sim_parser) echo 8192 ;;
    *) echo 4096 ;;
  esac
}

run_target() {
  local target=$1
  local dir="$run_dir/$target"
  mkdir -p "$dir/corpus" "$dir/artifacts"
  cp fuzz/corpus/"$target"/* "$dir/corpus/"
  local dict=()
  [[ -f fuzz/dict/$target.dict ]] && dict=(-dict="fuzz/dict/$target.dict")
  local status=0
  build-fuzz/bin/"$target" "$dir/corpus" "${dict[@]}" \
    -max_total_time="$seconds" -max_len="$(max_len "$target")" -timeout=30 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$dir/artifacts/" \
    < /dev/null > "$dir/log" 2>&1 || status=$?
  echo "$status" > "$dir/status"
}

# Two at a time: the machine has two cores.
running=0
for target in "${targets[@]}"; do
  if (( running == 2 )); then
    wait -n || true
    running=$((running - 1))
  fi
  echo "fuzz: $target for ${seconds}s"
  run_target "$target" &
  running=$((running + 1))
done
wait || true

failed=0
for target in "${targets[@]}"; do
  dir="$run_dir/$target"
  status=$(cat "$dir/status" 2>/dev/null || echo missing)
  summary=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$dir/log" | tail -n 1 || true)
  findings=$(find "$dir/artifacts" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
                  -o -name 'oom-*' \) | sort)
  if [[ "$status" != 0 || -n "$findings" ]]; then
    failed=1
    echo "fuzz: $target FAILED (exit $status); log: $dir/log"
    grep -E 'ERROR:|SUMMARY:|runtime error' "$dir/log" | head -n 5 | sed 's/^/  /' || true
    for f in $findings; do echo "  reproducer: $f"; done
  else
    echo "fuzz: $target ok: ${summary:-no summary}"
  fi
done
if (( failed )); then
  echo "fuzz: failures found; replay with build-fuzz/bin/<target> <reproducer>"
  exit 1
fi
echo "fuzz: all targets ran clean"
