#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time (FUZZ_SECONDS, 30 s
# by default), starting from its seed corpus in fuzz/corpus/<name> when there is one, with inputs
# up to the length in fuzz/corpus/<name>.max_len when that file exists.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-30}"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target fuzz-all
shopt -s nullglob
for target in build/fuzz/fuzz/fuzz-*; do
  name="${target##*/fuzz-}"
  work="build/fuzz/corpus/$name"
  mkdir -p "$work"
  seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
  max_len=()
  [ -f "fuzz/corpus/$name.max_len" ] && max_len=("-max_len=$(cat "fuzz/corpus/$name.max_len")")
  echo "fuzz: $name for ${seconds}s"
  "$target" -max_total_time="$seconds" -print_final_stats=0 "${max_len[@]}" "$work" "${seeds[@]}" 2>&1 | tail -n 3
done
