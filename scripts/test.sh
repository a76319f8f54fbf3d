#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
"$root/scripts/build.sh"
export QT_QPA_PLATFORM=offscreen
# One at a time: the link tests time the line in real time, and two of
# them sharing the two cores of a small machine make that noisy.
ctest --test-dir "$root/build" --output-on-failure
