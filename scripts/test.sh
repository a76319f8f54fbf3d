#!/usr/bin/env bash
# Installs what is missing, builds, runs every test headless, then runs
# every fuzz target for a few seconds from its corpus (scripts/fuzz.sh).
#
#   scripts/test.sh          all of it
#   scripts/test.sh quick    only the quick tests (ctest label "quick": no
#                            window, no wait on a real-time line), and only
#                            what they need is built
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
case "${1:-}" in
  "" | quick) ;;
  *) echo "usage: $0 [quick]" >&2; exit 2 ;;
esac
"$root/scripts/deps.sh"
export QT_QPA_PLATFORM=offscreen
if [ "${1:-}" = quick ]; then
  MORVANE_BUILD_TARGETS=quick "$root/scripts/build.sh"
  exec ctest --test-dir "$root/build" --output-on-failure -j2 -L quick
fi
"$root/scripts/build.sh"
# Two at a time: most programs spend their time waiting on the simulated
# line. The ones that time the line to the millisecond run alone (label
# "timing" in tests/CMakeLists.txt).
ctest --test-dir "$root/build" --output-on-failure -j2
"$root/scripts/fuzz.sh" 3
