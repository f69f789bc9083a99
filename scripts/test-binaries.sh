#!/usr/bin/env bash
# Runs every GoogleTest binary of a build whole, once each: all of its tests in one process, as a
# developer runs it, so that a fixture which leaves state behind for the next test shows (CTest
# runs one test a process). Each binary's output goes to <build>/whole-runs/<name>.log; the end of
# the log of each binary that failed is printed.
#   scripts/test-binaries.sh [BUILD_DIR]     (default build/default, configured and built)
#   WHOLE_JOBS     binaries run at a time (4)
#   WHOLE_TIMEOUT  seconds one binary may take (900)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/default}"
list="$build/test-binaries.txt"
if [ ! -f "$list" ]; then
  echo "test-binaries: $list is missing; configure and build $build first" >&2
  exit 2
fi
logs="$(realpath "$build")/whole-runs"
rm -rf "$logs"
mkdir -p "$logs"
export WHOLE_LOGS="$logs" WHOLE_TIMEOUT="${WHOLE_TIMEOUT:-900}"

run_whole() {
  local binary="$1" name rc=0 start
  name="$(basename "$binary")"
  start="$(date +%s)"
  (cd "$(dirname "$binary")" && timeout --kill-after=10 "$WHOLE_TIMEOUT" "$binary") >"$WHOLE_LOGS/$name.log" 2>&1 || rc=$?
  if [ "$rc" -eq 0 ]; then
    echo "whole: $name passed in $(($(date +%s) - start)) s"
  else
    echo "whole: $name FAILED (exit $rc after $(($(date +%s) - start)) s)"
    : >"$WHOLE_LOGS/$name.failed"
  fi
}
export -f run_whole

grep -v '^$' "$list" | xargs -P "${WHOLE_JOBS:-4}" -I{} bash -c 'run_whole "$1"' _ {}

shopt -s nullglob
failed=("$logs"/*.failed)
for marker in "${failed[@]}"; do
  name="$(basename "$marker" .failed)"
  echo "---- $name, the end of $logs/$name.log:"
  tail -n 40 "$logs/$name.log"
done
if [ "${#failed[@]}" -ne 0 ]; then
  echo "whole: ${#failed[@]} test binaries failed when run whole"
  exit 1
fi
echo "whole: every test binary passed run whole"
