#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time (FUZZ_SECONDS, 30 s
# by default), starting from its seed corpus in fuzz/corpus/<name> when there is one and from the
# seeds fuzz/make-seeds.py writes for the parsers' own bounds, with inputs up to max_len_of.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-30}"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target fuzz-all
bound_seeds="build/fuzz/bound-seeds"
rm -rf "$bound_seeds"
python3 fuzz/make-seeds.py "$bound_seeds"

# The longest input a target is given: room for its parser's largest bound.
max_len_of() {
  case "$1" in
    remote-framer) echo 65536 ;;   # two 20481-byte sentences and more in one input
    upload-file) echo 131072 ;;    # a 65535-byte header and its data
    srecord) echo 32768 ;;         # more S3 records than one 4056-byte board message holds
    source-table) echo 131072 ;;   # a reply header past its 65536-byte bound
    rtcm3-decoder) echo 8192 ;;    # longest frames behind a partial one, past the 2048-byte buffer
    *) echo 4096 ;;
  esac
}

shopt -s nullglob
for target in build/fuzz/fuzz/fuzz-*; do
  name="${target##*/fuzz-}"
  work="build/fuzz/corpus/$name"
  mkdir -p "$work"
  seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds+=("fuzz/corpus/$name")
  [ -d "$bound_seeds/$name" ] && seeds+=("$bound_seeds/$name")
  echo "fuzz: $name for ${seconds}s"
  "$target" -max_total_time="$seconds" -max_len="$(max_len_of "$name")" -print_final_stats=0 \
    "$work" "${seeds[@]}" 2>&1 | tail -n 3
done
