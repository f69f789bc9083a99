#!/usr/bin/env bash
# Times static recording from the board link beside cat, in one run on one disk: druv-bench's
# BM_StaticRecordingFromBoardLink writes the board simulator's RANGEB logs from "TTY2:" into a
# segment file under a device root in the work folder, then cat copies that segment file into
# another file in the same folder. Prints bytes per second of each (cat: the median of the runs).
#   bench/static-beside-cat.sh [build/default/bench/druv-bench] [work folder] [runs]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/.." && pwd)"
bench="${1:-$repo/build/default/bench/druv-bench}"
work="$(mktemp -d "${2:-${TMPDIR:-/tmp}}/druv-static-XXXXXX")"
runs="${3:-5}"
trap 'rm -rf "$work"' EXIT

DRUV_ROOT="$work/device" "$bench" --benchmark_filter=BM_StaticRecordingFromBoardLink \
  --benchmark_format=json > "$work/bench.json" 2> "$work/bench.log"
recorder="$(awk -F': ' '/"bytes_per_second"/ { sub(/,$/, "", $2); print $2; exit }' "$work/bench.json")"
segment="$(find "$work/device/Storage Card/Static Files" -name '*.dat' | head -1)"
bytes="$(stat -c %s "$segment")"
echo "segment file: $bytes bytes on $(df --output=source "$work" | tail -1)"

times=()
for _ in $(seq "$runs"); do
  rm -f "$work/copy.dat"
  start="$(date +%s%N)"
  cat "$segment" > "$work/copy.dat"
  end="$(date +%s%N)"
  times+=("$(( end - start ))")
done
cat_ns="$(printf '%s\n' "${times[@]}" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }')"

awk -v r="$recorder" -v b="$bytes" -v ns="$cat_ns" 'BEGIN {
  printf "%-36s %12.0f bytes/s\n", "board link to segment file", r
  printf "%-36s %12.0f bytes/s\n", "cat of the segment file", b / (ns / 1e9)
}'
