#!/usr/bin/env bash
# Installs what is missing, builds the programs that README.md names (druv-host with the library
# and the simulators it loads, profiler with its CeLog flush stand-in, gnss-board-sim,
# gsm-modem-sim, uhf-radio-sim), and starts the host program on the default device root; arguments go to
# druv-host. A relative --root DIR or DRUV_ROOT is taken from the folder the script was called in.
set -euo pipefail
caller="$(pwd)"
absolute() {
  case "$1" in
    /*) printf '%s' "$1" ;;
    *) printf '%s/%s' "$caller" "$1" ;;
  esac
}
args=()
while [ $# -gt 0 ]; do
  if [ "$1" = "--root" ] && [ $# -gt 1 ]; then
    args+=("$1" "$(absolute "$2")")
    shift 2
  else
    args+=("$1")
    shift
  fi
done
if [ -n "${DRUV_ROOT:-}" ]; then
  DRUV_ROOT="$(absolute "$DRUV_ROOT")"
  export DRUV_ROOT
fi
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target druv-host profiler celogflush gnss-board-sim gsm-modem-sim uhf-radio-sim
exec build/default/host/druv-host "${args[@]}"
