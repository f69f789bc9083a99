#!/usr/bin/env bash
# Runs every benchmark program once, briefly: a check that each still runs and reports, not a
# timing. druv-bench runs each benchmark for a moment and fails when one reports an error;
# druv-board-replay takes the recorded NMEA logs of tests/data and must report its items.
#   scripts/bench-check.sh [build dir, default build/default]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/default}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$build/bench/druv-bench" --benchmark_min_time=0.01 > "$work/bench.txt" 2>&1 || {
  cat "$work/bench.txt"; echo "bench-check: druv-bench failed"; exit 1; }
if grep -q "ERROR OCCURRED" "$work/bench.txt"; then
  grep "ERROR OCCURRED" "$work/bench.txt"
  echo "bench-check: a benchmark reported an error"
  exit 1
fi
echo "bench-check: druv-bench ran $(grep -c '^BM_' "$work/bench.txt") benchmarks"

cat tests/data/*.nmea | grep '^\$' | tr -d '\r' | sed 's/$/\r/' > "$work/board.log"
"$build/bench/druv-board-replay" < "$work/board.log" > /dev/null 2> "$work/replay.txt" || {
  cat "$work/replay.txt"; echo "bench-check: druv-board-replay failed"; exit 1; }
cat "$work/replay.txt"
