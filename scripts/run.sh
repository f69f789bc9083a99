#!/usr/bin/env bash
# Installs what is missing, builds the programs that README.md names (druv-host with the library
# and the simulators it loads, profiler with its CeLog flush stand-in, gnss-board-sim,
# gsm-modem-sim, uhf-radio-sim), and starts the host program on the default device root; arguments go to
# druv-host.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target druv-host profiler celogflush gnss-board-sim gsm-modem-sim uhf-radio-sim
exec build/default/host/druv-host "$@"
