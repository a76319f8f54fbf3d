#!/usr/bin/env bash
# Installs what is missing, builds, runs every test headless, then runs
# every fuzz target for a few seconds from its corpus (scripts/fuzz.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
"$root/scripts/build.sh"
export QT_QPA_PLATFORM=offscreen
# One at a time: the link tests time the line in real time, and two of
# them sharing the two cores of a small machine make that noisy.
ctest --test-dir "$root/build" --output-on-failure
"$root/scripts/fuzz.sh" 5
