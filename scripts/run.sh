#!/usr/bin/env bash
# Installs what is missing, builds, and starts the host program on the default device root.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target druv-host
exec build/default/host/druv-host "$@"
