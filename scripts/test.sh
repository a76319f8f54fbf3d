#!/usr/bin/env bash
# Installs what is missing, builds, runs every test headless, then runs
# every fuzz target for a few seconds from its corpus (scripts/fuzz.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
"$root/scripts/build.sh"
export QT_QPA_PLATFORM=offscreen
# Two at a time: most programs spend their time waiting on the simulated
# line. The ones that time the line to the millisecond run alone (their
# RUN_SERIAL in tests/CMakeLists.txt).
ctest --test-dir "$root/build" --output-on-failure -j2
"$root/scripts/fuzz.sh" 3
