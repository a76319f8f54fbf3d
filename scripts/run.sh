#!/usr/bin/env bash
# Installs what is missing, builds, and starts Morvane in a working folder of
# its own (run/), where it keeps option.cfg, INI/ and LOG/. With no adapter
# plugged in the port list starts on the simulated vehicle.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
"$root/scripts/build.sh"
mkdir -p "$root/run"
cd "$root/run"
exec "$root/build/app/morvane" "$@"
