#!/usr/bin/env bash
# Times druv-board-replay beside gpsdecode (Debian gpsd-clients) on the same board log: about
# 10 MB made by repeating the NMEA sentences of tests/data/*.nmea, every line ended with CR LF as
# a board sends it. Both are timed as whole processes; prints sentences per second of each.
#   bench/board-replay/beside-gpsdecode.sh [build/default/bench/druv-board-replay] [runs]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
replay="${1:-$repo/build/default/bench/druv-board-replay}"
runs="${2:-5}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cat "$repo"/tests/data/*.nmea | grep '^\$' | tr -d '\r' | sed 's/$/\r/' > "$work/once.log"
: > "$work/board.log"
while [ "$(stat -c %s "$work/board.log")" -lt 10000000 ]; do
  cat "$work/once.log" >> "$work/board.log"
done
sentences="$(grep -c '^\$' "$work/board.log")"
echo "board log: $(stat -c %s "$work/board.log") bytes, $sentences sentences"

# The median wall time of the runs, in seconds.
median_seconds() {
  local times=()
  for _ in $(seq "$runs"); do
    local start end
    start="$(date +%s%N)"
    "$@" < "$work/board.log" > /dev/null 2>&1
    end="$(date +%s%N)"
    times+=("$(( end - start ))")
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{ a[NR] = $1 } END { printf "%.4f", a[int((NR + 1) / 2)] / 1e9 }'
}

for tool in gpsdecode "$replay"; do
  seconds="$(median_seconds "$tool")"
  awk -v t="$(basename "$tool")" -v s="$seconds" -v n="$sentences" \
    'BEGIN { printf "%-18s %8.4f s  %10.0f sentences/s\n", t, s, n / s }'
done
